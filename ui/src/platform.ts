// What the page can tell about the system it runs on, from the browser's user-agent text.
const agent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

export const isMac = () => agent().includes('Mac');
export const isWindows = () => agent().includes('Windows');

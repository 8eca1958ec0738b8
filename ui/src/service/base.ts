import { bootInfo } from '../native';

const BUILT_IN = (import.meta.env.VITE_LETTRICK_SERVICE_BASE as string | undefined) || 'https://api.lettrick.com';

/** The AI service's base address without trailing slashes. */
export function serviceBase(): string {
  const injected = bootInfo().serviceBase;
  return (typeof injected === 'string' && injected !== '' ? injected : BUILT_IN).replace(/\/+$/, '');
}

/** Placeholder until the clipboard window's view lands. */
export function ClipboardView() {
  // follows the system theme with the default accent
  return <div className="panel" data-view="clipboard">Your clipboard history shows here.</div>;
}

/** Placeholder until the capture window's view lands. */
export function CaptureView() {
  // follows the system theme with the default accent
  return <div className="panel" data-view="capture"></div>;
}

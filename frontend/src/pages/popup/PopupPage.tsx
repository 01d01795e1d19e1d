// The notice page of the popup window: no frame, no toasts. Its content comes
// with the remote configuration's popups.
export default function PopupPage() {
  return <div className="h-full w-full" data-testid="popup-page" />;
}

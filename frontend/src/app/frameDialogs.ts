// Which of the frame's dialogs is open: the title bar, the user menu and the
// help page ask for them here, the frame shows them.
import { create } from 'zustand';

interface FrameDialogs {
  customerService: boolean;
  about: boolean;
  close(): void;
}

export const useFrameDialogs = create<FrameDialogs>()((set) => ({
  customerService: false,
  about: false,
  close() {
    set({ customerService: false, about: false });
  },
}));

export function openCustomerService() {
  useFrameDialogs.setState({ customerService: true });
}

export function openAbout() {
  useFrameDialogs.setState({ about: true });
}

// Which of the frame's dialogs is open. The customer-service and about
// dialogs themselves come with the settings and help screens; the frame only
// asks for them here.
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

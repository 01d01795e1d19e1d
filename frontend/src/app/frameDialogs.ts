// Which of the frame's dialogs is open: the title bar, the user menu and the
// help page ask for them here, the frame shows them.
import { create } from 'zustand';
import { analytics } from '../services/analytics';
import { eventReporter } from '../services/eventReporter';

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

// The frame's own customer-service entries (title bar, user menu) report the opening.
export function openCustomerServiceFromFrame() {
  eventReporter.report('OPEN_CUSTOMER_SERVICE');
  analytics.track('feature_open', { feature: 'customer_service' });
  openCustomerService();
}

export function openAbout() {
  useFrameDialogs.setState({ about: true });
}

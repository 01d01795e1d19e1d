// The two update stores, for the frame's start-up checks and the pages that
// start them.
export { useSelfUpdateStore } from './selfUpdateStore';
export { usePlatformUpgradeStore } from './platformUpgradeStore';

// The login dialog a notice can ask for: the login opens in the account
// service's window; the link below re-reads the state once the user is done.
import { useAppStore } from '../../../stores/appStore';
import { useT } from '../../../texts/i18n';
import { buttonClass } from '../../../app/buttons';
import Modal from '../../../app/Modal';

export default function LoginDialog() {
  const { t } = useT();
  const open = useAppStore((s) => s.showLoginDialog);
  if (!open) return null;
  const close = () => useAppStore.getState().setShowLoginDialog(false);
  return (
    <Modal title={t('login.login_account')} onClose={close} testId="login-dialog">
      <p className="text-sm text-slate-600 dark:text-slate-300">{t('login.login_browser_desc')}</p>
      <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{t('login.login_return_desc')}</p>
      <div className="mt-4 flex justify-end gap-2">
        <button className={buttonClass.secondary} onClick={close}>
          {t('common.cancel')}
        </button>
        <button
          className={buttonClass.primary}
          data-testid="login-open"
          onClick={() => {
            close();
            void useAppStore.getState().openLoginPage();
          }}
        >
          {t('login.open_browser_login')}
        </button>
      </div>
      <button
        className="mt-3 text-xs text-sky-600 hover:underline"
        data-testid="login-refresh"
        onClick={() => {
          close();
          void useAppStore.getState().initDevice();
        }}
      >
        {t('login.already_logged')}
      </button>
    </Modal>
  );
}

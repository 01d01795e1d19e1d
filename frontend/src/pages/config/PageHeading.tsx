// The top of a stand-alone operating page: the way back to the root, the
// title and its line of explanation.
import { ArrowLeft } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useT } from '../../texts/i18n';

export default function PageHeading({ title, subtitle }: { title: string; subtitle: string }) {
  const { t } = useT();
  const navigate = useNavigate();
  return (
    <>
      <button
        type="button"
        className="flex w-fit items-center gap-1 text-sm text-slate-500 hover:text-slate-800 dark:hover:text-slate-200"
        onClick={() => navigate('/')}
        data-testid="back-home"
      >
        <ArrowLeft size={16} />
        {t('common.back_home')}
      </button>
      <header>
        <h1 className="text-xl font-semibold">{title}</h1>
        <p className="text-sm text-slate-500 dark:text-slate-400">{subtitle}</p>
      </header>
    </>
  );
}

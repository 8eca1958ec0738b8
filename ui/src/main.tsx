import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { pageListens } from './native';
import { setIdTokenSource } from './service/auth';
import './styles/app.css';
import { viewFor, windowLabel } from './views/registry';

// The account module (and the sign-in SDK behind it) loads with the first call that needs a token.
setIdTokenSource(() => import('./account/account').then((m) => m.accountIdToken()));

/** Last in the tree, so its effect runs after every listener of the view is registered. */
function Listening() {
  useEffect(() => {
    void pageListens().catch(() => {});
  }, []);
  return null;
}

const label = windowLabel();
document.documentElement.setAttribute('data-window', label);

void viewFor(label)().then((View) =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <View />
      <Listening />
    </StrictMode>,
  ),
);

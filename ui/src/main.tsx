import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './native';
import { accountIdToken } from './account/account';
import { setIdTokenSource } from './service/auth';
import './styles/app.css';
import { viewFor, windowLabel } from './views/registry';

setIdTokenSource(accountIdToken);

const label = windowLabel();
document.documentElement.setAttribute('data-window', label);
const View = viewFor(label);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <View />
  </StrictMode>,
);

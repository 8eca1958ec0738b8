import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/app.css';

const label = window.location.hash.replace(/^#/, '') || 'main';
document.documentElement.setAttribute('data-window', label);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main style={{ padding: 24 }}>
      <h1>Lettrick</h1>
      <p>Window: {label}</p>
    </main>
  </StrictMode>,
);

export function Logo() {
  return (
    <svg viewBox="0 0 32 32" width="28" height="28" aria-hidden="true" style={{ flexShrink: 0 }}>
      <rect width="32" height="32" rx="8" fill="#1e40af" />
      <path d="M10 8h7.5a5 5 0 0 1 1.8 9.7A5.3 5.3 0 0 1 17.8 28H10z" fill="#fff" />
      <path d="M13.5 11.5v4h3.6a2 2 0 0 0 0-4zm0 7v6h4a3 3 0 0 0 0-6z" fill="#1e40af" />
    </svg>
  );
}

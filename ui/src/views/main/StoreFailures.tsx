import { TriangleAlert } from 'lucide-react';
import { useStoreFailures } from '../../stores/failure';

/** One sentence per store whose last save was refused. */
export function StoreFailures() {
  const failures = useStoreFailures();
  return failures.map((text) => (
    <div key={text} className="notice notice-error" role="alert" data-notice="store">
      <TriangleAlert size={16} aria-hidden="true" />
      <span className="notice-body">{text}</span>
    </div>
  ));
}

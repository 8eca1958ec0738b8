import { SettingsRow, Switch } from '../../components/primitives';
import { isLastMember, toggleListMember } from './lists';

/** One switch row per item of a fixed-order list that keeps at least one member on. */
export function MemberSwitches<K extends string>({ items, list, onChange }: {
  items: readonly { key: K; label: string }[];
  list: readonly K[];
  onChange: (next: K[]) => void;
}) {
  const order = items.map((i) => i.key);
  return (
    <>
      {items.map((item) => (
        <SettingsRow key={item.key} title={item.label}>
          <Switch
            label={item.label}
            on={list.includes(item.key)}
            disabled={isLastMember(list, item.key)}
            onChange={(on) => {
              const next = toggleListMember(order, list, item.key, on);
              if (next) onChange(next);
            }}
          />
        </SettingsRow>
      ))}
    </>
  );
}

// Lists of keys kept in a fixed order that never become empty (shown actions, summary sections).

/**
 * The list after switching `key` on or off: on keeps the fixed order, off removes it. Switching
 * off the only member left gives null (nothing to store).
 */
export function toggleListMember<K extends string>(order: readonly K[], list: readonly K[], key: K, on: boolean): K[] | null {
  const next = on ? order.filter((k) => k === key || list.includes(k)) : list.filter((k) => k !== key);
  return next.length === 0 ? null : next;
}

/** Whether the member's switch is locked: it is the only one left on. */
export const isLastMember = <K extends string>(list: readonly K[], key: K): boolean => list.length === 1 && list[0] === key;

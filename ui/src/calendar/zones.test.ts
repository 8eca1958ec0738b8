import { expect, it } from 'vitest';

// The zone projects of vitest.config.ts really run in their zone.
it('runs in the zone it was started for', () => {
  const zone = process.env.TZ;
  if (!zone) return;
  expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
  const offsetInJanuary = new Date(Date.UTC(2027, 0, 15, 12)).getTimezoneOffset();
  const expected: Record<string, number> = { 'America/New_York': 300, 'Europe/Berlin': -60, UTC: 0 };
  if (zone in expected) expect(offsetInJanuary).toBe(expected[zone]);
});

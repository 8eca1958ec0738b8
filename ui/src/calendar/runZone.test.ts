import { expect, it } from 'vitest';

// The zone projects of vitest.config.ts really run in their zone.
it('runs in the zone it was started for', () => {
  const offsetInJanuary: Record<string, number> = { 'America/New_York': 300, 'Europe/Berlin': -60, 'Asia/Kolkata': -330 };
  const zone = process.env.TZ ?? '';
  if (!(zone in offsetInJanuary)) return;
  expect(new Date(Date.UTC(2027, 0, 15, 12)).getTimezoneOffset()).toBe(offsetInJanuary[zone]);
});

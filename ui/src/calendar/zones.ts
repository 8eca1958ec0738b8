// Time zones of one feed. A feed's own VTIMEZONE blocks come first; a TZID without one is read as
// an IANA name (the platform's own zone data, through Intl) or as a Windows zone name (mapped to
// IANA as CLDR does); anything else stays floating. Zones are registered only while one feed is
// read, so no feed sees another's.
import ICAL from 'ical.js';

// CLDR's windowsZones, territory "001": the Windows name and its IANA zone.
const WINDOWS_ZONES: Record<string, string> = {
  'Dateline Standard Time': 'Etc/GMT+12',
  'UTC-11': 'Etc/GMT+11',
  'Aleutian Standard Time': 'America/Adak',
  'Hawaiian Standard Time': 'Pacific/Honolulu',
  'Marquesas Standard Time': 'Pacific/Marquesas',
  'Alaskan Standard Time': 'America/Anchorage',
  'UTC-09': 'Etc/GMT+9',
  'Pacific Standard Time (Mexico)': 'America/Tijuana',
  'UTC-08': 'Etc/GMT+8',
  'Pacific Standard Time': 'America/Los_Angeles',
  'US Mountain Standard Time': 'America/Phoenix',
  'Mountain Standard Time (Mexico)': 'America/Mazatlan',
  'Mountain Standard Time': 'America/Denver',
  'Yukon Standard Time': 'America/Whitehorse',
  'Central America Standard Time': 'America/Guatemala',
  'Central Standard Time': 'America/Chicago',
  'Easter Island Standard Time': 'Pacific/Easter',
  'Central Standard Time (Mexico)': 'America/Mexico_City',
  'Mexico Standard Time': 'America/Mexico_City',
  'Canada Central Standard Time': 'America/Regina',
  'SA Pacific Standard Time': 'America/Bogota',
  'Eastern Standard Time (Mexico)': 'America/Cancun',
  'Eastern Standard Time': 'America/New_York',
  'Haiti Standard Time': 'America/Port-au-Prince',
  'Cuba Standard Time': 'America/Havana',
  'US Eastern Standard Time': 'America/Indiana/Indianapolis',
  'Turks And Caicos Standard Time': 'America/Grand_Turk',
  'Paraguay Standard Time': 'America/Asuncion',
  'Atlantic Standard Time': 'America/Halifax',
  'Venezuela Standard Time': 'America/Caracas',
  'Central Brazilian Standard Time': 'America/Cuiaba',
  'SA Western Standard Time': 'America/La_Paz',
  'Pacific SA Standard Time': 'America/Santiago',
  'Newfoundland Standard Time': 'America/St_Johns',
  'Tocantins Standard Time': 'America/Araguaina',
  'E. South America Standard Time': 'America/Sao_Paulo',
  'SA Eastern Standard Time': 'America/Cayenne',
  'Argentina Standard Time': 'America/Argentina/Buenos_Aires',
  'Greenland Standard Time': 'America/Nuuk',
  'Montevideo Standard Time': 'America/Montevideo',
  'Magallanes Standard Time': 'America/Punta_Arenas',
  'Saint Pierre Standard Time': 'America/Miquelon',
  'Bahia Standard Time': 'America/Bahia',
  'UTC-02': 'Etc/GMT+2',
  'Azores Standard Time': 'Atlantic/Azores',
  'Cape Verde Standard Time': 'Atlantic/Cape_Verde',
  UTC: 'Etc/UTC',
  'GMT Standard Time': 'Europe/London',
  'Greenwich Standard Time': 'Atlantic/Reykjavik',
  'Sao Tome Standard Time': 'Africa/Sao_Tome',
  'Morocco Standard Time': 'Africa/Casablanca',
  'W. Europe Standard Time': 'Europe/Berlin',
  'Central Europe Standard Time': 'Europe/Budapest',
  'Romance Standard Time': 'Europe/Paris',
  'Central European Standard Time': 'Europe/Warsaw',
  'W. Central Africa Standard Time': 'Africa/Lagos',
  'Jordan Standard Time': 'Asia/Amman',
  'GTB Standard Time': 'Europe/Bucharest',
  'Middle East Standard Time': 'Asia/Beirut',
  'Egypt Standard Time': 'Africa/Cairo',
  'E. Europe Standard Time': 'Europe/Chisinau',
  'Syria Standard Time': 'Asia/Damascus',
  'West Bank Standard Time': 'Asia/Hebron',
  'South Africa Standard Time': 'Africa/Johannesburg',
  'FLE Standard Time': 'Europe/Kyiv',
  'Israel Standard Time': 'Asia/Jerusalem',
  'South Sudan Standard Time': 'Africa/Juba',
  'Kaliningrad Standard Time': 'Europe/Kaliningrad',
  'Sudan Standard Time': 'Africa/Khartoum',
  'Libya Standard Time': 'Africa/Tripoli',
  'Namibia Standard Time': 'Africa/Windhoek',
  'Arabic Standard Time': 'Asia/Baghdad',
  'Turkey Standard Time': 'Europe/Istanbul',
  'Arab Standard Time': 'Asia/Riyadh',
  'Belarus Standard Time': 'Europe/Minsk',
  'Russian Standard Time': 'Europe/Moscow',
  'E. Africa Standard Time': 'Africa/Nairobi',
  'Volgograd Standard Time': 'Europe/Volgograd',
  'Iran Standard Time': 'Asia/Tehran',
  'Arabian Standard Time': 'Asia/Dubai',
  'Astrakhan Standard Time': 'Europe/Astrakhan',
  'Azerbaijan Standard Time': 'Asia/Baku',
  'Russia Time Zone 3': 'Europe/Samara',
  'Mauritius Standard Time': 'Indian/Mauritius',
  'Saratov Standard Time': 'Europe/Saratov',
  'Georgian Standard Time': 'Asia/Tbilisi',
  'Caucasus Standard Time': 'Asia/Yerevan',
  'Afghanistan Standard Time': 'Asia/Kabul',
  'West Asia Standard Time': 'Asia/Tashkent',
  'Ekaterinburg Standard Time': 'Asia/Yekaterinburg',
  'Pakistan Standard Time': 'Asia/Karachi',
  'Qyzylorda Standard Time': 'Asia/Qyzylorda',
  'India Standard Time': 'Asia/Kolkata',
  'Sri Lanka Standard Time': 'Asia/Colombo',
  'Nepal Standard Time': 'Asia/Kathmandu',
  'Central Asia Standard Time': 'Asia/Almaty',
  'Bangladesh Standard Time': 'Asia/Dhaka',
  'Omsk Standard Time': 'Asia/Omsk',
  'Myanmar Standard Time': 'Asia/Yangon',
  'SE Asia Standard Time': 'Asia/Bangkok',
  'Altai Standard Time': 'Asia/Barnaul',
  'W. Mongolia Standard Time': 'Asia/Hovd',
  'North Asia Standard Time': 'Asia/Krasnoyarsk',
  'N. Central Asia Standard Time': 'Asia/Novosibirsk',
  'Tomsk Standard Time': 'Asia/Tomsk',
  'China Standard Time': 'Asia/Shanghai',
  'North Asia East Standard Time': 'Asia/Irkutsk',
  'Singapore Standard Time': 'Asia/Singapore',
  'W. Australia Standard Time': 'Australia/Perth',
  'Taipei Standard Time': 'Asia/Taipei',
  'Ulaanbaatar Standard Time': 'Asia/Ulaanbaatar',
  'Aus Central W. Standard Time': 'Australia/Eucla',
  'Transbaikal Standard Time': 'Asia/Chita',
  'Tokyo Standard Time': 'Asia/Tokyo',
  'North Korea Standard Time': 'Asia/Pyongyang',
  'Korea Standard Time': 'Asia/Seoul',
  'Yakutsk Standard Time': 'Asia/Yakutsk',
  'Cen. Australia Standard Time': 'Australia/Adelaide',
  'AUS Central Standard Time': 'Australia/Darwin',
  'E. Australia Standard Time': 'Australia/Brisbane',
  'AUS Eastern Standard Time': 'Australia/Sydney',
  'West Pacific Standard Time': 'Pacific/Port_Moresby',
  'Tasmania Standard Time': 'Australia/Hobart',
  'Vladivostok Standard Time': 'Asia/Vladivostok',
  'Lord Howe Standard Time': 'Australia/Lord_Howe',
  'Bougainville Standard Time': 'Pacific/Bougainville',
  'Russia Time Zone 10': 'Asia/Srednekolymsk',
  'Magadan Standard Time': 'Asia/Magadan',
  'Norfolk Standard Time': 'Pacific/Norfolk',
  'Sakhalin Standard Time': 'Asia/Sakhalin',
  'Central Pacific Standard Time': 'Pacific/Guadalcanal',
  'Russia Time Zone 11': 'Asia/Kamchatka',
  'New Zealand Standard Time': 'Pacific/Auckland',
  'UTC+12': 'Etc/GMT-12',
  'Fiji Standard Time': 'Pacific/Fiji',
  'Chatham Islands Standard Time': 'Pacific/Chatham',
  'UTC+13': 'Etc/GMT-13',
  'Tonga Standard Time': 'Pacific/Tongatapu',
  'Samoa Standard Time': 'Pacific/Apia',
  'Line Islands Standard Time': 'Pacific/Kiritimati',
};
const windowsZones = new Map(Object.entries(WINDOWS_ZONES).map(([k, v]) => [k.toLowerCase(), v]));

const formatters = new Map<string, Intl.DateTimeFormat | null>();
function formatterOf(name: string): Intl.DateTimeFormat | null {
  let f = formatters.get(name);
  if (f === undefined) {
    try {
      f = new Intl.DateTimeFormat('en-US', {
        timeZone: name, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
        hour: 'numeric', minute: 'numeric', second: 'numeric', era: 'short',
      });
    } catch {
      f = null;
    }
    formatters.set(name, f);
  }
  return f;
}

/** The IANA name a TZID stands for, or null: an IANA name, a path ending in one, or a Windows name. */
export function ianaZoneOf(tzid: string): string | null {
  const name = tzid.trim();
  if (name === '' || name.length > 100) return null;
  const windows = windowsZones.get(name.toLowerCase());
  if (windows) return formatterOf(windows) ? windows : null;
  // Only Area/City names: Intl also takes abbreviations and offsets, which a TZID does not mean.
  const path = /([A-Za-z_]+(?:\/[A-Za-z0-9_+-]+)+)$/.exec(name)?.[1] ?? (/^(UTC|GMT|Etc\/\S+)$/i.test(name) ? name : null);
  if (!path) return null;
  for (let parts = path.split('/'); parts.length > 0; parts = parts.slice(1)) {
    const candidate = parts.join('/');
    if (/^[A-Za-z]/.test(candidate) && (candidate.includes('/') || /^(UTC|GMT)$/i.test(candidate)) && formatterOf(candidate)) {
      return candidate;
    }
  }
  return null;
}

const QUARTER_HOUR = 900_000;

/** A zone whose offsets come from the platform's zone data. */
class IntlZone extends ICAL.Timezone {
  private readonly format: Intl.DateTimeFormat;
  private readonly cache = new Map<number, number>();
  constructor(tzid: string, iana: string) {
    super({ tzid });
    this.format = formatterOf(iana)!;
  }

  /** Seconds east of UTC at an instant. Zones change offset on quarter hours. */
  private offsetAt(utcMs: number): number {
    const bucket = Math.floor(utcMs / QUARTER_HOUR);
    let o = this.cache.get(bucket);
    if (o === undefined) {
      const at = bucket * QUARTER_HOUR;
      const p: Record<string, string> = {};
      for (const part of this.format.formatToParts(at)) p[part.type] = part.value;
      let year = Number(p.year);
      if (p.era === 'BC' || p.era === 'B') year = 1 - year;
      const wall = new Date(0);
      wall.setUTCFullYear(year, Number(p.month) - 1, Number(p.day));
      wall.setUTCHours(Number(p.hour) % 24, Number(p.minute), Number(p.second), 0);
      o = Math.round((wall.getTime() - at) / 1000);
      if (!Number.isFinite(o)) o = 0;
      this.cache.set(bucket, o);
    }
    return o;
  }

  /** The offsets this zone answers with for wall-clock times between two instants. */
  offsetsBetween(fromMs: number, untilMs: number): number[] {
    const seen = new Set<number>();
    // utcOffset looks a day either side of a wall-clock time, which lies within 14 hours of its instant
    for (let t = fromMs - 2 * 86_400_000; t <= untilMs + 2 * 86_400_000; t += QUARTER_HOUR) seen.add(this.offsetAt(t));
    return [...seen];
  }

  /** The offset of a wall-clock time here: the earlier one when it occurs twice, the one before the change in a gap. */
  override utcOffset(tt: ICAL.Time): number {
    const d = new Date(0);
    d.setUTCFullYear(tt.year, tt.month - 1, tt.day);
    d.setUTCHours(tt.hour, tt.minute, tt.second, 0);
    const wall = d.getTime();
    const before = this.offsetAt(wall - 86_400_000);
    const after = this.offsetAt(wall + 86_400_000);
    const fits = (o: number) => this.offsetAt(wall - o * 1000) === o;
    if (fits(before) && fits(after)) return Math.max(before, after);
    if (fits(before)) return before;
    if (fits(after)) return after;
    return before;
  }
}

// Observance rules of real zones are yearly; anything finer (a "zone" repeating every second)
// would be expanded change by change up to the coming years.
const ZONE_RULE = /^(FREQ=YEARLY)(;(BYMONTH|BYDAY|BYMONTHDAY|BYYEARDAY|BYWEEKNO|UNTIL|COUNT|INTERVAL|WKST)=[^;]*)*$/i;

/** A VTIMEZONE block's lines with every unusable observance rule left out. */
export function saneZoneLines(lines: string[]): string[] {
  return lines.filter((l) => {
    if (!/^RRULE[;:]/i.test(l)) return true;
    const rule = l.slice(l.indexOf(':') + 1).trim();
    const parts = rule.split(';').filter((p) => p !== '');
    const sorted = [...parts.filter((p) => /^FREQ=/i.test(p)), ...parts.filter((p) => !/^FREQ=/i.test(p))].join(';');
    return ZONE_RULE.test(sorted) && !/(BYDAY|BYMONTHDAY|BYMONTH)=[^;]*(,[^;]*){12,}/i.test(sorted);
  });
}

/** The zones of one VCALENDAR, resolved when first asked for. */
export class FeedZones {
  private readonly defined = new Map<string, string[]>();
  private readonly resolved = new Map<string, ICAL.Timezone | null>();

  /** Keeps a VTIMEZONE block (its lines, BEGIN and END included) under its TZID. */
  define(lines: string[]): void {
    const tzid = lines.find((l) => /^TZID[;:]/i.test(l));
    if (!tzid) return;
    const name = tzid.slice(tzid.indexOf(':') + 1).trim();
    if (name !== '' && !this.defined.has(name)) this.defined.set(name, saneZoneLines(lines));
  }

  /** The zone of a TZID: the feed's own definition, else the platform's, else null (floating). */
  zone(tzid: string): ICAL.Timezone | null {
    let z = this.resolved.get(tzid);
    if (z !== undefined) return z;
    z = null;
    const lines = this.defined.get(tzid);
    if (lines) {
      try {
        const component = new ICAL.Component(ICAL.parse(lines.join('\r\n')) as unknown[]);
        const candidate = new ICAL.Timezone({ component, tzid });
        candidate.utcOffset(ICAL.Time.now());
        if (candidate.changes.length > 0) z = candidate;
      } catch {
        // an unreadable definition: try the name
      }
    }
    if (!z) {
      const iana = ianaZoneOf(tzid);
      if (iana) z = new IntlZone(tzid, iana);
    }
    this.resolved.set(tzid, z);
    return z;
  }

  /** Runs `work` with these TZIDs registered, and no other zone. */
  within<T>(tzids: Iterable<string>, work: () => T): T {
    ICAL.TimezoneService.reset();
    try {
      for (const id of tzids) {
        const z = this.zone(id);
        if (z) ICAL.TimezoneService.register(z, id);
      }
      return work();
    } finally {
      ICAL.TimezoneService.reset();
    }
  }
}

/** Adds the TZID parameter values that `lines` name to `into`. */
export function tzidsOf(lines: string[], into: Set<string>): void {
  for (const l of lines) {
    const m = /;TZID=("([^"]*)"|[^;:]*)/i.exec(l);
    if (m) into.add((m[2] ?? m[1]).trim());
  }
}

interface Change {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
  utcOffset: number;
  prevUtcOffset: number;
}
interface ExpandedZone {
  component?: unknown;
  changes: Change[];
  expandedUntilYear: number;
  _ensureCoverage(year: number): void;
}
/** A zone's changes as wall-clock instants, and the offset of each day that is far from all of them. */
interface Steady {
  count: number;
  walls: number[];
  days: Map<number, number | null>;
}
const steadyCache = new WeakMap<ICAL.Timezone, Steady>();
const DAY_MS = 86_400_000;
/** Days on either side of a change within which offsets are looked up time by time. */
const NEAR_CHANGE_MS = 2 * DAY_MS;

function steadyOf(zone: ICAL.Timezone): Steady {
  const z = zone as unknown as ExpandedZone;
  let s = steadyCache.get(zone);
  if (!s || s.count !== z.changes.length) {
    const walls = z.changes.map((c) => Date.UTC(c.year, c.month - 1, c.day, c.hour, c.minute, c.second));
    s = { count: walls.length, walls, days: new Map() };
    steadyCache.set(zone, s);
  }
  return s;
}

/**
 * The least and the most seconds east of UTC that times of a zone (null: floating, the machine's
 * zone) can take between two instants; null when that cannot be told.
 */
export function offsetRange(zone: ICAL.Timezone | null | undefined, fromMs: number, untilMs: number): [number, number] | null {
  let seen: number[] = [];
  if (!zone || zone === ICAL.Timezone.localTimezone) {
    for (let t = fromMs - 86_400_000; t <= untilMs + 86_400_000; t += QUARTER_HOUR) seen.push(-new Date(t).getTimezoneOffset() * 60);
  } else if (zone === ICAL.Timezone.utcTimezone) {
    return [0, 0];
  } else if (zone instanceof IntlZone) {
    seen = zone.offsetsBetween(fromMs, untilMs);
  } else {
    const z = zone as unknown as ExpandedZone;
    if (!z.component || !Array.isArray(z.changes)) return null;
    z._ensureCoverage(new Date(untilMs).getUTCFullYear() + 1);
    const { walls } = steadyOf(zone);
    if (walls.length === 0) return null;
    // the change in force a day before, and every change until a day after (walls are wall-clock)
    let i = 0;
    while (i + 1 < walls.length && walls[i + 1] <= fromMs - 86_400_000) i++;
    // before the first change the library answers 0, which is then read as the first change's old offset
    if (walls[0] > fromMs - 86_400_000) seen.push(0, z.changes[0].prevUtcOffset);
    for (; i < walls.length && walls[i] <= untilMs + 86_400_000; i++) seen.push(z.changes[i].utcOffset, z.changes[i].prevUtcOffset);
  }
  const offsets = seen.filter(Number.isFinite);
  return offsets.length === 0 ? null : [Math.min(...offsets), Math.max(...offsets)];
}

/**
 * The offset of a zone for the whole day of `tt` when no change of the zone comes within two days
 * of it (then every time of the day has the offset of the change before it), else undefined.
 */
function steadyOffset(zone: ICAL.Timezone, tt: ICAL.Time): number | undefined {
  const day = Date.UTC(tt.year, tt.month - 1, tt.day);
  if (!Number.isFinite(day)) return undefined;
  const z = zone as unknown as ExpandedZone;
  z._ensureCoverage(tt.year + 1);
  const s = steadyOf(zone);
  let o = s.days.get(day);
  if (o === undefined) {
    // the first change after the day's start
    let lo = 0;
    let hi = s.walls.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (s.walls[mid] <= day) lo = mid + 1;
      else hi = mid;
    }
    const farFromBefore = lo >= 1 && day - s.walls[lo - 1] > NEAR_CHANGE_MS;
    const farFromAfter = lo < s.walls.length
      ? s.walls[lo] - (day + DAY_MS) > NEAR_CHANGE_MS
      : Date.UTC(z.expandedUntilYear, 0, 1) - (day + DAY_MS) > NEAR_CHANGE_MS;
    o = farFromBefore && farFromAfter ? z.changes[lo - 1].utcOffset : null;
    if (s.days.size > 100_000) s.days.clear();
    s.days.set(day, o);
  }
  return o ?? undefined;
}

// Before a zone's first observance the offset it changed from holds, not UTC. The library walks
// its list of changes (copying each) for every offset it is asked for: answers are kept per zone,
// per day where no change is near.
const originalUtcOffset = ICAL.Timezone.prototype.utcOffset;
const offsetCache = new WeakMap<ICAL.Timezone, Map<number, number>>();
ICAL.Timezone.prototype.utcOffset = function utcOffset(this: ICAL.Timezone, tt: ICAL.Time): number {
  if (this === ICAL.Timezone.utcTimezone || this === ICAL.Timezone.localTimezone) return 0;
  const steady = steadyOffset(this, tt);
  if (steady !== undefined) return steady;
  let cache = offsetCache.get(this);
  if (!cache || cache.size > 100_000) offsetCache.set(this, (cache = new Map()));
  const key = ((((tt.year * 13 + tt.month) * 32 + tt.day) * 24 + tt.hour) * 60 + tt.minute) * 60 + tt.second;
  const known = cache.get(key);
  if (known !== undefined) return known;
  let o = originalUtcOffset.call(this, tt);
  const first = this.changes?.[0] as
    | { year: number; month: number; day: number; hour: number; minute: number; second: number; prevUtcOffset: number }
    | undefined;
  if (o === 0 && first) {
    const f = Date.UTC(first.year, first.month - 1, first.day, first.hour, first.minute, first.second);
    const t = Date.UTC(tt.year, tt.month - 1, tt.day, tt.hour, tt.minute, tt.second - first.prevUtcOffset);
    if (t < f) o = first.prevUtcOffset;
  }
  cache.set(key, o);
  return o;
};

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json } from '../test/fetchStandIn';
import { isFeatureDisabled, readRemoteConfig, refreshRemoteConfig } from './remoteConfig';
import { compareVersions, downloadUrl, updateState } from './update';

beforeEach(() => {
  localStorage.clear();
  window.__LETTRICK__ = { serviceBase: 'https://ai.test' };
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('compareVersions', () => {
  it.each([
    ['0.1.0', '0.1', 0],
    ['0.1.0', '0.2.0', -1],
    ['1.10', '1.9', 1],
    ['2', '1.99.99', 1],
    ['1.0.1', '1.0.1', 0],
    ['1.x.2', '1.y.1', 1],
  ])('%s vs %s', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });
});

describe('update state', () => {
  const update = (u: Partial<Record<'latest' | 'minimum' | 'macUrl' | 'windowsUrl' | 'note', string>>) => ({
    latest: '', minimum: '', macUrl: '', windowsUrl: '', note: '', ...u,
  });
  it.each([
    ['0.1.0', { minimum: '0.2.0', latest: '0.3.0' }, 'required'],
    ['0.1.0', { latest: '0.3.0' }, 'available'],
    ['0.1.0', { latest: '0.1.0' }, null],
    ['0.1.0', { minimum: '0.1.0', latest: '0.1.1' }, 'available'],
    ['', { minimum: '9.0.0' }, null],
    ['0.1.0', {}, null],
  ])('version %s with %o', (version, u, want) => {
    expect(updateState(version, update(u))).toBe(want);
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'https://w'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'https://m'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', ''],
  ])('offers the download for %s', (agent, want) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(downloadUrl(update({ windowsUrl: 'https://w', macUrl: 'https://m' }))).toBe(want);
  });
});

describe('remote configuration', () => {
  it('caches a complete record with text fields and text members of disabled', async () => {
    const f = installFetch({
      '/v1/config': () =>
        json({
          google: { clientId: 'g', clientSecret: 5 },
          microsoft: 'nope',
          update: { latest: '0.3.0', note: null },
          maintenanceMessage: 'Soon',
          disabled: ['chat', 42, 'meetings'],
          extra: true,
        }),
    });
    await refreshRemoteConfig();
    expect(f.to('/v1/config')[0]).toMatchObject({ url: 'https://ai.test/v1/config', method: 'GET', headers: {} });
    expect(JSON.parse(localStorage.getItem('lettrick-remote-config')!)).toEqual({
      google: { clientId: 'g', clientSecret: '' },
      microsoft: { clientId: '' },
      apple: { servicesId: '' },
      update: { latest: '0.3.0', minimum: '', macUrl: '', windowsUrl: '', note: '' },
      maintenanceMessage: 'Soon',
      disabled: ['chat', 'meetings'],
    });
    expect(isFeatureDisabled('chat')).toBe(true);
    expect(isFeatureDisabled('tasks')).toBe(false);
  });

  it.each([
    ['a refusal', () => json({ disabled: ['chat'] }, 503)],
    ['no connection', () => ({ throws: new TypeError('Failed to fetch') })],
  ])('keeps the cache on %s', async (_, answer) => {
    localStorage.setItem('lettrick-remote-config', '{"disabled":["tasks"]}');
    installFetch({ '/v1/config': answer });
    await refreshRemoteConfig();
    expect(localStorage.getItem('lettrick-remote-config')).toBe('{"disabled":["tasks"]}');
  });

  it.each(['<html><body>Sign in to the Wi-Fi</body></html>', '["chat"]', 'null', '"disabled"', ''])(
    'keeps the cache when a success body is not a JSON object: %j',
    async (body) => {
      const cached = '{"disabled":["tasks"],"google":{"clientId":"c"},"maintenanceMessage":"m"}';
      localStorage.setItem('lettrick-remote-config', cached);
      installFetch({ '/v1/config': () => new Response(body, { status: 200 }) });
      await refreshRemoteConfig();
      expect(localStorage.getItem('lettrick-remote-config')).toBe(cached);
    },
  );

  it('lays a partial or malformed cache over the defaults', () => {
    expect(readRemoteConfig({ update: { latest: '1.0' }, disabled: 'chat', maintenanceMessage: 3 })).toEqual({
      google: { clientId: '', clientSecret: '' },
      microsoft: { clientId: '' },
      apple: { servicesId: '' },
      update: { latest: '1.0', minimum: '', macUrl: '', windowsUrl: '', note: '' },
      maintenanceMessage: '',
      disabled: [],
    });
  });
});

import { describe, expect, it } from 'vitest';
import { writingActionKeys } from '../../writing/tables';
import { isLastMember, toggleListMember } from './lists';
import { firstActionOptions } from './WritingPage';

describe('lists that keep their fixed order and at least one member', () => {
  it.each([
    { list: ['improve', 'reply'], key: 'shorten', on: true, want: ['improve', 'shorten', 'reply'] },
    { list: ['reply', 'improve'], key: 'shorten', on: true, want: ['improve', 'shorten', 'reply'] },
    { list: ['improve', 'shorten', 'reply'], key: 'shorten', on: false, want: ['improve', 'reply'] },
    { list: ['reply'], key: 'reply', on: true, want: ['reply'] },
    { list: [], key: 'expand', on: true, want: ['expand'] },
    { list: ['reply'], key: 'reply', on: false, want: null },
  ] as const)('$key $on over $list', ({ list, key, on, want }) => {
    expect(toggleListMember(writingActionKeys, list, key, on)).toEqual(want);
  });

  it('locks only the last member left', () => {
    expect(isLastMember(['overview'], 'overview')).toBe(true);
    expect(isLastMember(['overview', 'decisions'], 'overview')).toBe(false);
    expect(isLastMember(['decisions'], 'overview')).toBe(false);
  });
});

describe('first action choices', () => {
  it('offers the shown actions and keeps a turned-off stored one visible but not selectable', () => {
    expect(firstActionOptions(['improve', 'reply'], 'reply').map((o) => [o.value, o.label, !!o.disabled])).toEqual([
      ['improve', 'Improve', false],
      ['reply', 'Reply', false],
    ]);
    expect(firstActionOptions(['improve', 'reply'], 'translate').map((o) => [o.value, o.label, !!o.disabled])).toEqual([
      ['improve', 'Improve', false],
      ['reply', 'Reply', false],
      ['translate', 'Translate (turned off)', true],
    ]);
  });
});

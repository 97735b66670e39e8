import { describe, expect, it } from 'vitest';
import { matchRoute } from './matchRoute';
import { parseRouteLocation, sameRouteLocation } from './routeLocation';

const ROUTES = ['/', '/config', '/onboarding', '/events', '/alerts', '/dashboard'] as const;

describe('parseRouteLocation', () => {
  it.each([
    ['empty fragment is the root', '', { pathname: '/', search: '', hash: '' }],
    ['plain path', '/config', { pathname: '/config', search: '', hash: '' }],
    ['missing leading slash is added', 'dashboard', { pathname: '/dashboard', search: '', hash: '' }],
    ['a leading full stop is kept as it is', './dashboard', { pathname: './dashboard', search: '', hash: '' }],
    ['query and second fragment split off', '/events?page=2#top', { pathname: '/events', search: '?page=2', hash: '#top' }],
    ['query alone becomes the root', '?x=1', { pathname: '/', search: '?x=1', hash: '' }],
    ['a "?" after the second "#" belongs to it', '/a#b?c', { pathname: '/a', search: '', hash: '#b?c' }],
  ])('%s', (_name, fragment, expected) => {
    expect(parseRouteLocation(fragment)).toEqual(expected);
  });

  it('compares locations part by part', () => {
    expect(sameRouteLocation(parseRouteLocation('config'), parseRouteLocation('/config'))).toBe(true);
    expect(sameRouteLocation(parseRouteLocation('/config?a'), parseRouteLocation('/config'))).toBe(false);
    expect(sameRouteLocation(parseRouteLocation('/config#a'), parseRouteLocation('/config'))).toBe(false);
    expect(sameRouteLocation(parseRouteLocation('/Config'), parseRouteLocation('/config'))).toBe(false);
  });
});

describe('matchRoute', () => {
  it.each([
    ['/', '/'],
    ['//', '/'],
    ['/config', '/config'],
    ['/config/', '/config'],
    ['/config///', '/config'],
    ['/CONFIG', '/config'],
    ['/Dashboard', '/dashboard'],
    ['/dashboard/', '/dashboard'],
    ['/%64ashboard', '/dashboard'],
    ['/%44ASHBOARD/', '/dashboard'],
    ['/on%62oarding', '/onboarding'],
  ])('%s shows %s', (pathname, expected) => {
    expect(matchRoute(pathname, ROUTES)).toBe(expected);
  });

  it.each([
    ['/dashboard/x'],
    ['/settings'],
    ['/config/extra/'],
    ['./dashboard'],
    ['/dash%2Fboard'],
    ['/con%2Ffig'],
    ['/%E0%A4%A'],
    ['/configuration'],
    ['/con fig'],
  ])('%s matches nothing', (pathname) => {
    expect(matchRoute(pathname, ROUTES)).toBeNull();
  });
});

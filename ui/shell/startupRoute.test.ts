import { describe, expect, it } from 'vitest';
import { decideStartupRoute, startupRouteFor } from './startupRoute';

describe('startupRouteFor', () => {
  it.each([
    ['both contacts', { Email: 'a@b.co', PhoneNumber: '+15551234567' }, '/dashboard'],
    ['both a single blank', { Email: ' ', PhoneNumber: ' ' }, '/dashboard'],
    ['truthy non-texts', { Email: 1, PhoneNumber: [] }, '/dashboard'],
    ['phone empty', { Email: 'a@b.co', PhoneNumber: '' }, '/onboarding'],
    ['phone null', { Email: 'a@b.co', PhoneNumber: null }, '/onboarding'],
    ['phone absent', { Email: 'a@b.co' }, '/onboarding'],
    ['e-mail absent', { PhoneNumber: '+15551234567' }, '/onboarding'],
    ['zero and false', { Email: 0, PhoneNumber: false }, '/onboarding'],
    ['lower-camel names only', { email: 'a@b.co', phoneNumber: '+15551234567' }, '/onboarding'],
    ['JSON null', null, '/onboarding'],
    ['a text', 'Email', '/onboarding'],
    ['an array', [], '/onboarding'],
  ])('%s', (_name, record, expected) => {
    expect(startupRouteFor(record)).toBe(expected);
  });
});

describe('decideStartupRoute', () => {
  const both = JSON.stringify({ Email: 'a@b.co', PhoneNumber: '+15551234567' });

  it.each([
    ['ok with both contacts', () => new Response(both, { status: 200 }), '/dashboard'],
    ['any 2xx status', () => new Response(both, { status: 299 }), '/dashboard'],
    ['an error status, even with a good body', () => new Response(both, { status: 404 }), '/onboarding'],
    ['a redirect-class status', () => new Response(both, { status: 300 }), '/onboarding'],
    ['a body that is not JSON', () => new Response('<html>', { status: 200 }), '/onboarding'],
    ['an empty body', () => new Response('', { status: 200 }), '/onboarding'],
  ])('%s', async (_name, answer, expected) => {
    expect(await decideStartupRoute(async () => answer())).toBe(expected);
  });

  it('treats a network failure as onboarding', async () => {
    expect(await decideStartupRoute(() => Promise.reject(new TypeError('Failed to fetch')))).toBe('/onboarding');
  });

  it('does not read the body of a refusal', async () => {
    const response = new Response(both, { status: 500 });
    await decideStartupRoute(async () => response);
    expect(response.bodyUsed).toBe(false);
  });
});

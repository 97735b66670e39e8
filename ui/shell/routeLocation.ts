/** A route location as the address fragment carries it: a path, then an optional "?query" and "#fragment". */
export interface RouteLocation {
  pathname: string;
  search: string;
  hash: string;
}

/**
 * Splits the text after the page address's "#" into its parts. A path that begins with neither "/" nor "."
 * gets a "/" in front, so an empty fragment is the path "/".
 */
export function parseRouteLocation(fragment: string): RouteLocation {
  const hashAt = fragment.indexOf('#');
  const beforeHash = hashAt < 0 ? fragment : fragment.slice(0, hashAt);
  const hash = hashAt < 0 ? '' : fragment.slice(hashAt);
  const queryAt = beforeHash.indexOf('?');
  let pathname = queryAt < 0 ? beforeHash : beforeHash.slice(0, queryAt);
  const search = queryAt < 0 ? '' : beforeHash.slice(queryAt);
  if (!pathname.startsWith('/') && !pathname.startsWith('.')) pathname = `/${pathname}`;
  return { pathname, search, hash };
}

export function sameRouteLocation(a: RouteLocation, b: RouteLocation): boolean {
  return a.pathname === b.pathname && a.search === b.search && a.hash === b.hash;
}

/**
 * Finds the route a location path names: the whole path, compared without regard to letter case, trailing
 * "/" characters ignored, percent-escapes decoded one segment at a time. Null when no route matches.
 */
export function matchRoute<Route extends string>(pathname: string, routes: readonly Route[]): Route | null {
  const wanted = comparableSegments(pathname, true);
  return routes.find((route) => sameSegments(comparableSegments(route, false), wanted)) ?? null;
}

function comparableSegments(path: string, decode: boolean): string[] {
  const segments = path.split('/');
  while (segments.length > 0 && segments[segments.length - 1] === '') segments.pop();
  return segments.map((segment) => (decode ? decodeSegment(segment) : segment).toLowerCase());
}

// A malformed escape leaves its segment as typed, which then matches no route.
function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

function sameSegments(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((segment, i) => segment === b[i]);
}

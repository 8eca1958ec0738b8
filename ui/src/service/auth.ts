// Where the service client gets the signed-in user's ID token. The account module installs the
// real source; until then there is no signed-in user.
export type IdTokenSource = () => Promise<string | null>;

let source: IdTokenSource = async () => null;

export function setIdTokenSource(next: IdTokenSource): void {
  source = next;
}

export async function idToken(): Promise<string | null> {
  try {
    const token = await source();
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

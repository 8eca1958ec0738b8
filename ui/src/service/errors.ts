export type ServiceErrorKind = 'auth' | 'invalid' | 'network' | 'provider';

/** A failure of a service request; `message` is the text shown to the user. */
export class ServiceError extends Error {
  readonly kind: ServiceErrorKind;
  constructor(message: string, kind: ServiceErrorKind) {
    super(message);
    this.name = 'ServiceError';
    this.kind = kind;
  }
}

export const NETWORK_MESSAGE = 'Could not reach Lettrick. Check your connection and try again.';
export const UNREADABLE_MESSAGE = 'Lettrick sent an answer this version cannot read.';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The error for a refused request, from its status and parsed body. */
export function serviceErrorFromStatus(status: number, body: unknown): ServiceError {
  const error = isObject(body) && isObject(body.error) ? body.error : {};
  // A blank message counts as none: the user would see an empty error line.
  const message = typeof error.message === 'string' && error.message.trim() !== '' ? error.message : `Request failed (${status})`;
  const kind: ServiceErrorKind = status === 401 ? 'auth' : status === 400 ? 'invalid' : 'provider';
  return new ServiceError(message, kind);
}

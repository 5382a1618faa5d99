export function serverHostDefines(env?: Record<string, string | undefined>): Record<string, string>;

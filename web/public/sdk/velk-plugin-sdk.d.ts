// Typings of the Velk plugin SDK. The plugin platform fills in the full interface.
declare module 'velk' {
  export const apiVersion: string;
}

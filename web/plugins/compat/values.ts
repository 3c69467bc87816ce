// Query and value shapes: inert. Values render nothing, compare by their text and are
// truthy when their text is not empty.

export class Value {
  constructor(protected readonly raw: unknown = null) {}
  toString(): string {
    return this.raw === null || this.raw === undefined ? '' : String(this.raw);
  }
  isTruthy(): boolean {
    return this.toString() !== '';
  }
  equals(other: Value): boolean {
    return other instanceof Value && other.toString() === this.toString();
  }
  looseEquals(other: Value): boolean {
    return this.equals(other);
  }
  renderTo(): void {}
}

export class PrimitiveValue extends Value {}
export class NullValue extends Value {
  constructor() {
    super(null);
  }
}
export class NotNullValue extends Value {}
export class BooleanValue extends PrimitiveValue {}
export class NumberValue extends PrimitiveValue {}
export class StringValue extends PrimitiveValue {}
export class DateValue extends NotNullValue {}
export class RelativeDateValue extends DateValue {}
export class DurationValue extends NotNullValue {}
export class RegExpValue extends NotNullValue {}
export class UrlValue extends StringValue {}
export class TagValue extends StringValue {}
export class IconValue extends StringValue {}
export class HTMLValue extends StringValue {}
export class FileValue extends NotNullValue {}
export class ImageValue extends NotNullValue {}
export class LinkValue extends StringValue {}
export class ListValue extends NotNullValue {}
export class ObjectValue extends NotNullValue {}

export class BasesEntry {}
export class BasesEntryGroup {}
export class BasesQueryResult {
  data: unknown[] = [];
  groupedData: unknown[] = [];
}
export class BasesViewConfig {
  get(): null {
    return null;
  }
  set(): void {}
  getOrder(): string[] {
    return [];
  }
}
export class QueryController {}
export class BasesView {
  constructor(readonly controller?: unknown) {}
  onDataUpdated(): void {}
}

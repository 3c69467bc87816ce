// The gallery panel: the provider's remote images, filtered by name, at most 120 tiles; a
// click inserts the image at the cursor. S3 buckets load further pages on request.
import type { ImagePage, RemoteImage } from './providers';

export const MAX_TILES = 120;

export interface GalleryHost {
  document: Document;
  t(zh: string, en: string): string;
  /** The next page after `token` (null: the first). */
  load(token: string | null): Promise<ImagePage>;
  insert(image: RemoteImage): void;
  error(error: unknown): string;
}

export class Gallery {
  readonly element: HTMLElement;
  private readonly search: HTMLInputElement;
  private readonly grid: HTMLElement;
  private readonly status: HTMLElement;
  private readonly more: HTMLButtonElement;
  private items: RemoteImage[] = [];
  private next: string | null = null;
  private loading: Promise<void> | null = null;
  private loaded = false;

  constructor(private readonly host: GalleryHost) {
    const doc = host.document;
    this.element = doc.createElement('div');
    this.element.className = 'image-host-gallery';
    this.search = doc.createElement('input');
    this.search.type = 'search';
    this.search.className = 'image-host-gallery-search';
    this.search.placeholder = host.t('搜索图片名…', 'Search by name…');
    this.search.addEventListener('input', () => this.draw());
    this.grid = doc.createElement('div');
    this.grid.className = 'image-host-gallery-grid';
    this.status = doc.createElement('div');
    this.status.className = 'image-host-gallery-status';
    this.more = doc.createElement('button');
    this.more.type = 'button';
    this.more.className = 'image-host-gallery-more';
    this.more.textContent = host.t('加载更多', 'Load more');
    this.more.hidden = true;
    this.more.addEventListener('click', () => void this.loadPage(this.next));
    this.element.append(this.search, this.status, this.grid, this.more);
  }

  /** Shows the panel: the first page is loaded once. */
  show(): HTMLElement {
    if (!this.loaded) void this.loadPage(null);
    return this.element;
  }

  /** Loads one page and appends it. */
  loadPage(token: string | null): Promise<void> {
    if (this.loading) return this.loading;
    this.loaded = true;
    this.status.textContent = this.host.t('正在载入…', 'Loading…');
    this.more.disabled = true;
    this.loading = this.host
      .load(token)
      .then(
        (page) => {
          this.items = token === null ? page.items : [...this.items, ...page.items];
          this.next = page.next;
          this.status.textContent = '';
        },
        (error) => {
          this.status.textContent = this.host.error(error);
        },
      )
      .finally(() => {
        this.loading = null;
        this.more.disabled = false;
        this.draw();
      });
    return this.loading;
  }

  private draw(): void {
    const doc = this.host.document;
    const query = this.search.value.trim().toLowerCase();
    const matching = query ? this.items.filter((item) => item.name.toLowerCase().includes(query) || item.key.toLowerCase().includes(query)) : this.items;
    const tiles = matching.slice(0, MAX_TILES).map((item) => {
      const tile = doc.createElement('button');
      tile.type = 'button';
      tile.className = 'image-host-gallery-tile';
      tile.title = item.name;
      const img = doc.createElement('img');
      img.loading = 'lazy';
      img.alt = item.name;
      img.src = item.url;
      tile.append(img);
      tile.addEventListener('click', () => this.host.insert(item));
      return tile;
    });
    this.grid.replaceChildren(...tiles);
    if (!this.status.textContent || this.status.textContent === this.host.t('没有图片。', 'No images.')) {
      this.status.textContent = this.loading || matching.length ? '' : this.host.t('没有图片。', 'No images.');
    }
    this.more.hidden = this.next === null;
  }
}

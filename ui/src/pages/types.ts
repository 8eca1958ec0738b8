/** What every page of the main window receives. */
export interface PageProps {
  navigate: (id: string) => void;
}

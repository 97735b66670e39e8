interface FooterProps {
  /** 'onboarding': the last line of the onboarding card; 'page': below the main area of a full page. */
  variant: 'onboarding' | 'page';
}

export function Footer({ variant }: FooterProps) {
  const onPage = variant === 'page';
  const name = onPage ? <span class="font-semibold text-white">Quellwatch</span> : 'Quellwatch';
  return (
    <footer class={onPage ? 'p-4 text-center text-xs text-gray-200' : 'text-center text-xs text-gray-400'}>
      © {new Date().getFullYear()} {name}. All rights reserved.
    </footer>
  );
}

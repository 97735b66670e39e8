interface FooterProps {
  /** 'onboarding': the last line of the onboarding card; 'page': below the main area of a full page. */
  variant: 'onboarding' | 'page';
}

export function Footer({ variant }: FooterProps) {
  const year = new Date().getFullYear();
  if (variant === 'onboarding') {
    return <footer class="text-center text-xs text-gray-400">© {year} Quellwatch. All rights reserved.</footer>;
  }
  return (
    <footer class="p-4 text-center text-xs text-gray-200">
      © {year} <span class="font-semibold text-white">Quellwatch</span>. All rights reserved.
    </footer>
  );
}

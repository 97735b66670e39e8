import { render } from 'preact';
import './theme/theme.css';
import { App } from './shell/App';

render(<App />, document.getElementById('root')!);

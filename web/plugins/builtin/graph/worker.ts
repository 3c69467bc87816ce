// The graph simulation worker: messages in, positions out every tick on a 16 ms cadence.
import { ForceSimulation, TICK_MS, type SimulationIn, type SimulationOut } from './simulation';

interface WorkerScope {
  postMessage(message: SimulationOut, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<SimulationIn>) => void): void;
}

const scope = self as unknown as WorkerScope;
const simulation = new ForceSimulation((message) => {
  if (message.type === 'positions') scope.postMessage(message, [message.positions.buffer]);
  else scope.postMessage(message);
}, () => performance.now());

let timer: ReturnType<typeof setInterval> | null = null;
const schedule = () => {
  if (simulation.running && !timer) timer = setInterval(() => {
    simulation.pump();
    if (!simulation.running && timer) {
      clearInterval(timer);
      timer = null;
    }
  }, TICK_MS);
};

scope.addEventListener('message', (event) => {
  simulation.handle(event.data);
  schedule();
});

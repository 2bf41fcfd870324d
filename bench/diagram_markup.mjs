// Diagram markup of a 10,000-device inventory (250 racks of 40 devices at
// 42 U) through dist/core: prints the time per call and the size of the text.
// Run after scripts/build-pages.mjs: node bench/diagram_markup.mjs
import { renderDiagram } from '../dist/core/index.js';

const RACKS = 250;
const PER_RACK = 40;
const devices = [];
const racks = [];
for (let r = 0; r < RACKS; r++) {
  const rack = { name: `机柜-${r}`, devices: [] };
  for (let u = PER_RACK; u >= 1; u--) {
    const d = {
      type: u % 3 ? '服务器' : '网络设备', name: `设备-${r * PER_RACK + u}`, rack: rack.name, start: u, end: u,
      description: `说明 <${u}>`, model: 'Dell R760', serial: String(100000 + u), sourceRow: r * PER_RACK + u + 1,
    };
    devices.push(d);
    rack.devices.push(d);
  }
  racks.push(rack);
}
const data = { devices, racks, types: ['服务器', '网络设备'] };
const settings = { maxU: 42, perRow: 5, language: 'zh-CN', descriptionMode: 'inside', showRackStats: true };

let out = '';
const times = [];
for (let i = 0; i < 12; i++) {
  const t0 = performance.now();
  out = renderDiagram(data, settings);
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
console.log(`renderDiagram, ${devices.length} devices in ${RACKS} racks: median ${times[6].toFixed(1)} ms, ` +
  `range ${times[0].toFixed(1)}–${times[times.length - 1].toFixed(1)} ms, ${out.length} code units`);

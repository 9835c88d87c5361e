const bridge = window.__QUENLOW_BRIDGE__;
const show = (id, text) => { document.getElementById(id).textContent = text; };

if (!bridge) {
  show('bridge', '不可用（页面不在桌面应用中）');
  show('version', '-');
} else {
  show('bridge', '已连接');
  bridge.invoke('get_client_version').then(
    (version) => show('version', String(version)),
    (error) => show('version', `读取失败: ${error}`));
  bridge.listen('service:log', (payload) => show('event', JSON.stringify(payload)));
}

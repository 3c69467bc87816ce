// The pairing page: reads the token from the address fragment, asks to pair, then polls.
#include "lan_share/routes.h"

namespace velk::lan_share {

// A const at namespace scope is local to its source file by default; this declaration gives it the
// external linkage that pair_routes.cpp relies on.
extern const std::string_view kPairPage;
// Browsers do not send the fragment to the server, so the script posts the token itself, once, to
// /api/pair. It then polls with the returned requestId, after 1200 ms, or 1800 ms when a poll
// fails. "approved" and "expired" end the polling and any other status continues it, so these
// words must match those pair_status sends.
const std::string_view kPairPage = R"PAGE(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><title>连接 Velk</title>
<style>:root{color-scheme:light dark}body{margin:0;min-height:100vh;display:grid;place-items:center;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif;background:#f5f5f3;color:#222}.box{max-width:360px;padding:28px;text-align:center}h1{font-size:18px;margin:0 0 10px}p{font-size:14px;line-height:1.6;color:#666}.err{color:#b42318}</style>
</head><body><div class="box"><h1>连接 Velk</h1><p id="msg">正在等待主机确认…</p></div>
<script>
(function(){var m=document.getElementById("msg");function err(t){m.textContent=t;m.className="err"}
var h=location.hash.replace(/^#/,"").replace(/^t=/,"");if(!h){err("二维码不完整，请在主机上重新生成。");return}
function poll(id){fetch("/api/pair/status?id="+encodeURIComponent(id)).then(function(r){return r.json()}).then(function(j){if(j.status==="approved"){location.replace(j.redirect||"/")}else if(j.status==="expired"){err("请求已过期，请在主机上重新生成二维码。")}else{setTimeout(function(){poll(id)},1200)}},function(){setTimeout(function(){poll(id)},1800)})}
fetch("/api/pair",{method:"POST",headers:{"content-type":"application/json"},body:JSON.stringify({token:h})}).then(function(r){return r.json()}).then(function(j){if(j.error){err(j.error);return}poll(j.requestId)}).catch(function(e){err(e&&e.message||"连接失败")})})();
</script></body></html>
)PAGE";

}  // namespace velk::lan_share

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>dlg_custom_text</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>dlg_doctor</name>
    <message>
        <source>诊断报告</source>
        <translation>Diagnostic report</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>复制报告</source>
        <translation>Copy report</translation>
    </message>
</context>
<context>
    <name>dlg_download_model</name>
    <message>
        <source>下载模型</source>
        <translation>Download models</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>我的电脑：</source>
        <translation>My computer:</translation>
    </message>
    <message>
        <source>CPU 未知</source>
        <translation>CPU unknown</translation>
    </message>
    <message>
        <source>内存 未知</source>
        <translation>Memory unknown</translation>
    </message>
    <message>
        <source>显存 未知</source>
        <translation>VRAM unknown</translation>
    </message>
    <message>
        <source>如何选择合适的模型？</source>
        <translation>How to choose a model?</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>加载中</source>
        <translation>Loading</translation>
    </message>
</context>
<context>
    <name>dlg_download_model_item</name>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选中</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>下载失败，点击查看解决方法</source>
        <translation>Download failed, click for help</translation>
    </message>
</context>
<context>
    <name>dlg_select_model</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>我的电脑：</source>
        <translation>My computer:</translation>
    </message>
    <message>
        <source>CPU 未知</source>
        <translation>CPU unknown</translation>
    </message>
    <message>
        <source>内存 未知</source>
        <translation>Memory unknown</translation>
    </message>
    <message>
        <source>显存 未知</source>
        <translation>VRAM unknown</translation>
    </message>
    <message>
        <source>如何选择合适的模型？</source>
        <translation>How to choose a model?</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>加载中</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>已选择模型：</source>
        <translation>Selected model:</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>mainwnd</name>
    <message>
        <source>数据安全 · 离线使用 · 算力优化 · 更新便捷</source>
        <translation>Private · Offline · Uses your hardware · Easy updates</translation>
    </message>
    <message>
        <source>支持Win10 、Win11系统</source>
        <translation>For Windows 10 and 11</translation>
    </message>
    <message>
        <source>DeepSeek-R1 本地部署工具，无需编程基础，一键完成部署；充分调用电脑自身算力，对话数据只留在本机，隐私更安心；可搭建个人知识库，断网也能随时使用，不受网络限制。</source>
        <translation>DeepSeek-R1 on your own computer in one click, no programming needed. It runs on your computer's own power and your chats never leave it; build a personal knowledge base and use it offline, free of network limits.</translation>
    </message>
    <message>
        <source>声明：本工具下载的模型与软件均来自其开源社区与官方发布渠道，本工具仅提供下载与部署服务，相关版权归原作者所有。</source>
        <translation>Note: the models and programs this tool downloads come from their open-source communities and official release channels; the tool only downloads and deploys them, and all rights stay with their authors.</translation>
    </message>
    <message>
        <source>根据电脑配置情况选择合适的模型，不同模型占用的内存大小不同</source>
        <translation>Choose a model that suits your computer: models need different amounts of memory</translation>
    </message>
</context>
<context>
    <name>page_download</name>
    <message>
        <source>选择模型</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>请选择一个模型</source>
        <translation>Please choose a model</translation>
    </message>
    <message>
        <source>安装位置</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>请选择一个安装位置</source>
        <translation>Please choose a location</translation>
    </message>
    <message>
        <source>所需空间：</source>
        <translation>Needed:</translation>
    </message>
    <message>
        <source>可用空间：</source>
        <translation>Free:</translation>
    </message>
    <message>
        <source>点击立即部署本地环境</source>
        <translation>Deploy locally now</translation>
    </message>
    <message>
        <source>下载失败，点击重试</source>
        <translation>Download failed, click to retry</translation>
    </message>
    <message>
        <source>软件下载中，请耐心等待...</source>
        <translation>Downloading the programs, please wait...</translation>
    </message>
    <message>
        <source>模型下载中，正在下载...</source>
        <translation>Downloading the model...</translation>
    </message>
    <message>
        <source>多次下载失败？点击</source>
        <translation>Downloads keep failing?</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>Contact support</translation>
    </message>
    <message>
        <source>或</source>
        <translation>or</translation>
    </message>
    <message>
        <source>查看教程</source>
        <translation>see the tutorial</translation>
    </message>
    <message>
        <source>进行排查</source>
        <translation>to sort it out</translation>
    </message>
</context>
<context>
    <name>page_launch</name>
    <message>
        <source>立即启动</source>
        <translation>Start now</translation>
    </message>
    <message>
        <source>本地环境部署完成，点击即可立即启动&gt;&gt;</source>
        <translation>Deployed locally, click to start &gt;&gt;</translation>
    </message>
    <message>
        <source>下载其它模型 &gt;&gt;</source>
        <translation>Download other models &gt;&gt;</translation>
    </message>
    <message>
        <source>使用教程 &gt;&gt;</source>
        <translation>Tutorial &gt;&gt;</translation>
    </message>
</context>
<context>
    <name>part_main_caption</name>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>Vantrel</name>
    <message>
        <source>删除模型</source>
        <translation>Delete model</translation>
    </message>
    <message>
        <source>重新下载</source>
        <translation>Download again</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>已下载</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>已选中</source>
        <translation>Selected</translation>
    </message>
    <message>
        <source>选中</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>软件教程</source>
        <translation>Tutorial</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>问题反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About us</translation>
    </message>
    <message>
        <source>程序修复</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>清理缓存</source>
        <translation>Clean cache</translation>
    </message>
    <message>
        <source>切换模型源</source>
        <translation>Switch model source</translation>
    </message>
    <message>
        <source>加载中</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>加载失败，请检查电脑网络状态</source>
        <translation>Loading failed, please check the network</translation>
    </message>
    <message>
        <source>加载失败，请稍后重试</source>
        <translation>Loading failed, please try again later</translation>
    </message>
    <message>
        <source>暂无内容</source>
        <translation>Nothing here yet</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>缺少模型，请重新下载</source>
        <translation>Model missing, please download it again</translation>
    </message>
    <message>
        <source>请选择一个模型</source>
        <translation>Please choose a model</translation>
    </message>
    <message>
        <source>（剩余空间不足，更换模型或清理内存）</source>
        <translation>(Not enough free space: choose another model or free some space)</translation>
    </message>
    <message>
        <source>请检查网络后重新下载</source>
        <translation>Please check the network and download again</translation>
    </message>
    <message>
        <source>程序安装失败</source>
        <translation>Installation failed</translation>
    </message>
    <message>
        <source>启动DeepSeek失败，请联系客服！</source>
        <translation>DeepSeek failed to start, please contact support!</translation>
    </message>
    <message>
        <source>修复完成，请重新启动部署工具</source>
        <translation>Repair finished, please restart the deployment tool</translation>
    </message>
    <message>
        <source>显示/隐藏主界面</source>
        <translation>Show/hide the window</translation>
    </message>
    <message>
        <source>隐藏到托盘</source>
        <translation>Hide to the tray</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>清理</source>
        <translation>Clean</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>      清理缓存将删除已安装的所有软件</source>
        <translation>Cleaning the cache deletes all installed programs</translation>
    </message>
    <message>
        <source>和模型文件，确定继续执行该操作吗?</source>
        <translation>and model files. Go on?</translation>
    </message>
    <message>
        <source>清理完成，点击确定重新启动部署工具</source>
        <translation>Cleaning finished, click OK to restart the deployment tool</translation>
    </message>
    <message>
        <source>Ollama官方源60秒未传来数据，已改从ModelScope源下载...</source>
        <translation>No data from the Ollama registry for 60 s: downloading from ModelScope instead...</translation>
    </message>
    <message>
        <source>ModelScope源60秒未传来数据，已改从Ollama官方源下载...</source>
        <translation>No data from ModelScope for 60 s: downloading from the Ollama registry instead...</translation>
    </message>
    <message>
        <source>正在测量模型源</source>
        <translation>Measuring the model sources</translation>
    </message>
    <message>
        <source>更换模型源成功！</source>
        <translation>Model source switched!</translation>
    </message>
    <message>
        <source>亲爱的用户，您当前Windows系统为32位</source>
        <translation>Dear user, your Windows is 32-bit</translation>
    </message>
    <message>
        <source>无法使用64位程序，请先升级64位系统</source>
        <translation>64-bit programs cannot run; please move to a 64-bit system first</translation>
    </message>
    <message>
        <source>亲爱的用户，您当前Windows系统为Win7</source>
        <translation>Dear user, your Windows is Windows 7</translation>
    </message>
    <message>
        <source>无法使用当前软件，将以将Windows系统升级到Win10以上再进行使用</source>
        <translation>This program cannot run here; please upgrade to Windows 10 or later</translation>
    </message>
    <message>
        <source>支持64位Linux系统</source>
        <translation>For 64-bit Linux</translation>
    </message>
    <message>
        <source>支持Win10 、Win11系统</source>
        <translation>For Windows 10 and 11</translation>
    </message>
    <message>
        <source>暂未配置</source>
        <translation>Not set up yet</translation>
    </message>
    <message>
        <source>无法打开网页</source>
        <translation>The web page could not be opened</translation>
    </message>
    <message>
        <source>更多操作</source>
        <translation>More actions</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>非必须</source>
        <translation>optional</translation>
    </message>
    <message>
        <source>推荐</source>
        <translation>Recommended</translation>
    </message>
    <message>
        <source>轻量</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>高性能</source>
        <translation>High performance</translation>
    </message>
    <message>
        <source>向量</source>
        <translation>Embedding</translation>
    </message>
    <message>
        <source>入门之选</source>
        <translation>Starter</translation>
    </message>
    <message>
        <source>工作站</source>
        <translation>Workstation</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>知识库</source>
        <translation>Knowledge base</translation>
    </message>
    <message>
        <source>诊断报告</source>
        <translation>Diagnostic report</translation>
    </message>
    <message>
        <source>正在检查...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>全部检查通过。</source>
        <translation>All checks passed.</translation>
    </message>
    <message>
        <source>有检查未通过，请按提示处理。</source>
        <translation>Some checks failed: follow the steps shown.</translation>
    </message>
    <message>
        <source>原因：</source>
        <translation>Cause: </translation>
    </message>
    <message>
        <source>处理方法：</source>
        <translation>What to do: </translation>
    </message>
    <message>
        <source>没有安装 Ollama</source>
        <translation>Ollama is not installed</translation>
    </message>
    <message>
        <source>请在部署页重新部署本地环境</source>
        <translation>Deploy again on the deployment page</translation>
    </message>
    <message>
        <source>请在启动页点击“立即启动”</source>
        <translation>Click "Start now" on the launch page</translation>
    </message>
    <message>
        <source>请关闭该程序，或重新启动部署工具（Ollama 会换一个空闲端口）</source>
        <translation>Close that program, or restart Vantrel (its Ollama then moves to a free port)</translation>
    </message>
    <message>
        <source>没有设置模型目录（OLLAMA_MODELS）</source>
        <translation>No model folder is set (OLLAMA_MODELS)</translation>
    </message>
    <message>
        <source>请清理该磁盘的空间，或在“下载其它模型”中删除不用的模型</source>
        <translation>Free space on that drive, or delete models you do not use under "Download other models"</translation>
    </message>
    <message>
        <source>请在“下载其它模型”中下载模型</source>
        <translation>Download a model under "Download other models"</translation>
    </message>
    <message>
        <source>请在“下载其它模型”中删除该模型后重新下载</source>
        <translation>Delete the model under "Download other models", then download it again</translation>
    </message>
    <message>
        <source>没有安装 Parlet</source>
        <translation>Parlet is not installed</translation>
    </message>
    <message>
        <source>Parlet 没有设置模型</source>
        <translation>Parlet has no model set</translation>
    </message>
    <message>
        <source>请在“下载其它模型”中选中一个模型</source>
        <translation>Mark a model under "Download other models"</translation>
    </message>
    <message>
        <source>请在“下载其它模型”中下载它，或选中已下载的模型</source>
        <translation>Download it under "Download other models", or mark a model you have</translation>
    </message>
    <message>
        <source>当前没有加载模型（未检测到显卡）</source>
        <translation>No model is loaded now (no graphics card found)</translation>
    </message>
    <message>
        <source>请检查网络和代理，或在菜单中“切换模型源”</source>
        <translation>Check the network and the proxy, or use "Switch model source" in the menu</translation>
    </message>
    <message>
        <source>模型列表中没有 ModelScope 的下载地址</source>
        <translation>The model list names no ModelScope download address</translation>
    </message>
    <message>
        <source>请检查 services.ini 中的 api_base_url</source>
        <translation>Check api_base_url in services.ini</translation>
    </message>
    <message>
        <source>请重新启动部署工具，它会重新写入</source>
        <translation>Restart Vantrel: it writes the file again</translation>
    </message>
    <message>
        <source>没有使用代理，所有请求直接连接</source>
        <translation>No proxy: every request goes direct</translation>
    </message>
    <message>
        <source>请把 Ollama 的地址加入 no_proxy（services.ini 或系统的 no_proxy 设置）</source>
        <translation>Add Ollama's address to no_proxy (in services.ini, or the system's no_proxy setting)</translation>
    </message>
    <message>
        <source>请检查代理的地址、用户名和密码（services.ini 中的 proxy，或系统的代理设置）</source>
        <translation>Check the proxy's address, user name and password (proxy in services.ini, or the system's proxy settings)</translation>
    </message>
    <message>
        <source>请检查该文件的权限</source>
        <translation>Check the file's permissions</translation>
    </message>
    <message>
        <source>请删除它，然后重新启动部署工具</source>
        <translation>Delete it, then restart Vantrel</translation>
    </message>
    <message>
        <source>请在菜单中“切换模型源”，它会写入新的存储并保留损坏的文件</source>
        <translation>Use "Switch model source" in the menu: it writes a new store and keeps the damaged file</translation>
    </message>
    <message>
        <source>（注册表）</source>
        <translation>(the registry)</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>显卡驱动版本太旧，Ollama 的 CUDA 无法使用</source>
        <translation>The graphics driver is too old for Ollama's CUDA</translation>
    </message>
    <message>
        <source>请更新显卡驱动，然后重新启动部署工具</source>
        <translation>Update the graphics driver, then restart Vantrel</translation>
    </message>
    <message>
        <source>Ollama 没有找到可以使用的显卡</source>
        <translation>Ollama found no graphics card it can use</translation>
    </message>
    <message>
        <source>请确认显卡驱动已正确安装，然后重新启动部署工具</source>
        <translation>Make sure the graphics driver is installed, then restart Vantrel</translation>
    </message>
    <message>
        <source>可用显存不足，模型放不进显卡</source>
        <translation>Not enough free graphics memory for the model</translation>
    </message>
    <message>
        <source>请关闭占用显存的程序（游戏、其他模型）后重新启动部署工具，或换用更小的模型</source>
        <translation>Close the programs that hold graphics memory (games, other models) and restart Vantrel, or choose a smaller model</translation>
    </message>
    <message>
        <source>Ollama 的日志没有说明原因</source>
        <translation>Ollama's log names no cause</translation>
    </message>
    <message>
        <source>请查看 Ollama 的日志</source>
        <translation>Look into Ollama's log</translation>
    </message>
    <message>
        <source>请再执行一次“程序修复”，它会重新打开显卡并重启 Ollama</source>
        <translation>Run "Repair" once more: it shows Ollama the graphics card again and restarts it</translation>
    </message>
</context>
<context>
    <name>VantrelPattern</name>
    <message>
        <source>%1：首字节%2毫秒，%3</source>
        <translation>%1: first byte after %2 ms, %3</translation>
    </message>
    <message>
        <source>代理%1要求用户名和密码，请检查代理设置</source>
        <translation>The proxy %1 asks for a user name and password: check the proxy setting</translation>
    </message>
    <message>
        <source>代理%1拒绝了请求，请检查代理设置</source>
        <translation>The proxy %1 refused the request: check the proxy setting</translation>
    </message>
    <message>
        <source>%1：未收到数据</source>
        <translation>%1: no data</translation>
    </message>
    <message>
        <source>%1：代理%2拒绝了请求</source>
        <translation>%1: the proxy %2 refused the request</translation>
    </message>
    <message>
        <source>正在安装...（%1%）</source>
        <translation>Installing... (%1%)</translation>
    </message>
    <message>
        <source>(%1%，%2)</source>
        <translation>(%1%, %2)</translation>
    </message>
    <message>
        <source>下载中，请耐心等待...%1%</source>
        <translation>Downloading, please wait... %1%</translation>
    </message>
    <message>
        <source>（%1盘剩余空间不足，更换模型或清理内存）</source>
        <translation>(Not enough free space on %1: choose another model or free some space)</translation>
    </message>
    <message>
        <source>已选中%1</source>
        <translation>Selected: %1</translation>
    </message>
    <message>
        <source>%1（推荐）</source>
        <translation>%1 (recommended)</translation>
    </message>
    <message>
        <source>当前模型源：%1</source>
        <translation>Current model source: %1</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>大小 %1</source>
        <translation>Size %1</translation>
    </message>
    <message>
        <source>CPU %1核</source>
        <translation>CPU %1 cores</translation>
    </message>
    <message>
        <source>CPU %1</source>
        <translation>CPU %1</translation>
    </message>
    <message>
        <source>内存 %1</source>
        <translation>Memory %1</translation>
    </message>
    <message>
        <source>显卡 %1</source>
        <translation>GPU %1</translation>
    </message>
    <message>
        <source>显存 %1</source>
        <translation>VRAM %1</translation>
    </message>
    <message>
        <source>正在修复程序%1</source>
        <translation>Repairing%1</translation>
    </message>
    <message>
        <source>正在清理缓存%1</source>
        <translation>Cleaning the cache%1</translation>
    </message>
    <message>
        <source>Ollama %1 已安装（%2）</source>
        <translation>Ollama %1 is installed (%2)</translation>
    </message>
    <message>
        <source>Ollama 已安装（%1），版本未知</source>
        <translation>Ollama is installed (%1); its version is unknown</translation>
    </message>
    <message>
        <source>%1 上没有 Ollama 在运行</source>
        <translation>No Ollama runs on %1</translation>
    </message>
    <message>
        <source>%1 被其他程序占用，不是本工具的 Ollama</source>
        <translation>%1 is held by another program, not by Vantrel's Ollama</translation>
    </message>
    <message>
        <source>%1 上运行的是本工具的 Ollama（版本 %2）</source>
        <translation>Vantrel's Ollama runs on %1 (version %2)</translation>
    </message>
    <message>
        <source>模型目录 %1 剩余空间只有 %2</source>
        <translation>Only %2 free for the model folder %1</translation>
    </message>
    <message>
        <source>模型目录 %1：剩余空间 %2</source>
        <translation>Model folder %1: %2 free</translation>
    </message>
    <message>
        <source>模型目录 %1 中没有模型</source>
        <translation>The model folder %1 holds no model</translation>
    </message>
    <message>
        <source>模型目录 %1 不存在</source>
        <translation>The model folder %1 does not exist</translation>
    </message>
    <message>
        <source>模型 %1：清单文件无法读取</source>
        <translation>Model %1: its manifest cannot be read</translation>
    </message>
    <message>
        <source>模型 %1：缺少文件 %2</source>
        <translation>Model %1: its file %2 is missing</translation>
    </message>
    <message>
        <source>模型 %1：文件 %2 大小不对</source>
        <translation>Model %1: its file %2 has the wrong size</translation>
    </message>
    <message>
        <source>模型 %1：文件 %2 校验不通过</source>
        <translation>Model %1: its file %2 does not match its digest</translation>
    </message>
    <message>
        <source>模型 %1：%2 个文件校验通过（%3）</source>
        <translation>Model %1: %2 files match their digests (%3)</translation>
    </message>
    <message>
        <source>Parlet 使用的模型 %1 不在 Ollama 中</source>
        <translation>Parlet's model %1 is not in Ollama</translation>
    </message>
    <message>
        <source>Parlet 使用的模型 %1 无法确认：Ollama 没有应答</source>
        <translation>Parlet's model %1 cannot be checked: Ollama does not answer</translation>
    </message>
    <message>
        <source>Parlet 使用的模型 %1 已在 Ollama 中</source>
        <translation>Parlet's model %1 is in Ollama</translation>
    </message>
    <message>
        <source>当前没有加载模型（显存 %1 GB）</source>
        <translation>No model is loaded now (%1 GB of graphics memory)</translation>
    </message>
    <message>
        <source>模型 %1 运行在：%2，但显卡（%3 GB）放得下它</source>
        <translation>Model %1 runs on: %2, although the graphics card (%3 GB) would hold it</translation>
    </message>
    <message>
        <source>模型 %1 运行在：%2（未检测到显卡）</source>
        <translation>Model %1 runs on: %2 (no graphics card found)</translation>
    </message>
    <message>
        <source>模型 %1 运行在：%2（显卡 %3 GB 放不下整个模型）</source>
        <translation>Model %1 runs on: %2 (the graphics card's %3 GB cannot hold all of it)</translation>
    </message>
    <message>
        <source>模型 %1 运行在：%2</source>
        <translation>Model %1 runs on: %2</translation>
    </message>
    <message>
        <source>发往 Ollama（%1）的请求会经过代理：%2</source>
        <translation>Requests to Ollama (%1) would go through the proxy: %2</translation>
    </message>
    <message>
        <source>代理无法使用：%1（%2）</source>
        <translation>The proxy cannot be used: %1 (%2)</translation>
    </message>
    <message>
        <source>代理：%1</source>
        <translation>Proxy: %1</translation>
    </message>
    <message>
        <source>模型仓库 %1 无法访问</source>
        <translation>The model registry %1 cannot be reached</translation>
    </message>
    <message>
        <source>模型仓库 %1 可以访问</source>
        <translation>The model registry %1 answers</translation>
    </message>
    <message>
        <source>ModelScope 无法访问（%1，%2）</source>
        <translation>ModelScope cannot be reached (%1, %2)</translation>
    </message>
    <message>
        <source>ModelScope 无法访问（%1）</source>
        <translation>ModelScope cannot be reached (%1)</translation>
    </message>
    <message>
        <source>ModelScope 可以访问（%1）</source>
        <translation>ModelScope answers (%1)</translation>
    </message>
    <message>
        <source>设置文件 %1 不存在</source>
        <translation>The settings file %1 is missing</translation>
    </message>
    <message>
        <source>设置文件 %1 无法读取</source>
        <translation>The settings file %1 cannot be read</translation>
    </message>
    <message>
        <source>设置文件 %1 已损坏</source>
        <translation>The settings file %1 is damaged</translation>
    </message>
    <message>
        <source>设置文件 %1 可以读取</source>
        <translation>The settings file %1 can be read</translation>
    </message>
    <message>
        <source>键值存储 %1 无法读取</source>
        <translation>The key store %1 cannot be read</translation>
    </message>
    <message>
        <source>键值存储 %1 已损坏</source>
        <translation>The key store %1 is damaged</translation>
    </message>
    <message>
        <source>键值存储 %1 可以读取</source>
        <translation>The key store %1 can be read</translation>
    </message>
    <message>
        <source>显卡被 CUDA_VISIBLE_DEVICES=%1 关闭了（之前的“程序修复”留下的设置）</source>
        <translation>CUDA_VISIBLE_DEVICES=%1 hides the graphics card (left by an earlier Repair)</translation>
    </message>
    <message>
        <source>显卡驱动版本太旧，Ollama 的 CUDA 无法使用（当前驱动 %1，需要 %2）</source>
        <translation>The graphics driver is too old for Ollama's CUDA (driver %1, needs %2)</translation>
    </message>
    <message>
        <source>显卡驱动版本太旧，Ollama 的 CUDA 无法使用（当前驱动 %1）</source>
        <translation>The graphics driver is too old for Ollama's CUDA (driver %1)</translation>
    </message>
    <message>
        <source>显卡驱动版本太旧，Ollama 的 CUDA 无法使用（需要 %1）</source>
        <translation>The graphics driver is too old for Ollama's CUDA (needs %1)</translation>
    </message>
    <message>
        <source>可用显存不足，模型放不进显卡（可用 %1，需要 %2）</source>
        <translation>Not enough free graphics memory for the model (%1 free, %2 needed)</translation>
    </message>
    <message>
        <source>请查看 Ollama 的日志：%1</source>
        <translation>Look into Ollama's log: %1</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>parlet::MainWindow</name>
    <message>
        <location filename="../main_window.cpp" line="126"/>
        <source>配置文件 %1 无法读取，已使用默认设置；修改的设置不会被保存。</source>
        <translation>The configuration file %1 cannot be read; defaults are in use and changed settings will not be saved.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="192"/>
        <source>＋ 新对话</source>
        <translation>+ New chat</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="202"/>
        <source>对话列表</source>
        <translation>Conversations</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="262"/>
        <location filename="../main_window_tools.cpp" line="200"/>
        <source>模型</source>
        <translation>Model</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="275"/>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="289"/>
        <source>有什么可以帮你的？</source>
        <translation>How can I help you?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="309"/>
        <source>取消编辑</source>
        <translation>Cancel editing</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="319"/>
        <source>输入消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="320"/>
        <source>输入消息，Enter 发送，Shift+Enter 换行</source>
        <translation>Type a message; Enter sends, Shift+Enter adds a line</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="323"/>
        <location filename="../main_window.cpp" line="584"/>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="413"/>
        <source>新对话</source>
        <translation>New chat</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="443"/>
        <source>重命名对话</source>
        <translation>Rename conversation</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="443"/>
        <source>新的名称：</source>
        <translation>New name:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="450"/>
        <source>删除对话</source>
        <translation>Delete conversation</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="450"/>
        <source>删除这个对话及其全部消息？</source>
        <translation>Delete this conversation and all its messages?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="462"/>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="465"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="563"/>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="584"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="602"/>
        <source>没有可用的模型</source>
        <translation>No model available</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="603"/>
        <source>Ollama 中还没有可以对话的模型。请先在 Vantrel 中下载模型。</source>
        <translation>Ollama has no chat model yet. Download a model in Vantrel first.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="546"/>
        <source>模型加载中…</source>
        <translation>Loading the model…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="69"/>
        <source>模型“%1”还没有下载到本机。请打开 Vantrel，在“下载模型”对话框中下载它，然后再试。</source>
        <translation>The model “%1” is not on this computer yet. Open Vantrel, download it in the “Download models” dialog, then try again.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="72"/>
        <source>无法连接到 Ollama（%1）。请确认 Ollama 正在运行，然后再试。</source>
        <translation>Cannot reach Ollama (%1). Make sure Ollama is running, then try again.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="75"/>
        <source>与 Ollama 的连接中断：%1</source>
        <translation>The connection to Ollama broke: %1</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="77"/>
        <source>内存不足，模型无法运行：%1。请换用更小的模型或减小上下文长度。</source>
        <translation>Not enough memory to run the model: %1. Choose a smaller model or a shorter context.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="79"/>
        <source>Ollama 出错：%1</source>
        <translation>Ollama reported an error: %1</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="91"/>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="93"/>
        <source>文件或文件夹只读（%1）</source>
        <translation>the file or its folder is read-only (%1)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="95"/>
        <source>文件被其他程序占用</source>
        <translation>another program holds the file</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="97"/>
        <source>文件已损坏（%1）</source>
        <translation>the file is damaged (%1)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="99"/>
        <source>它由更新版本的 Parlet 写入</source>
        <translation>a newer Parlet wrote it</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="221"/>
        <source>搜索对话</source>
        <translation>Search conversations</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="222"/>
        <source>搜索全部对话（Ctrl+F）</source>
        <translation>Search all conversations (Ctrl+F)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="230"/>
        <source>搜索结果</source>
        <translation>Search results</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="266"/>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="270"/>
        <location filename="../main_window.cpp" line="463"/>
        <source>导出为 Markdown…</source>
        <translation>Export as Markdown…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="271"/>
        <location filename="../main_window.cpp" line="464"/>
        <source>导出为 JSON…</source>
        <translation>Export as JSON…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="295"/>
        <source>消息</source>
        <translation>Messages</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="307"/>
        <source>正在编辑一条消息：发送后成为它的新版本，原来的版本仍然保留。</source>
        <translation>Editing a message: sending makes a new version of it; the old version stays.</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="70"/>
        <source>模型“%1”不在 Ollama 中，Ollama 里也没有其他模型。请在 Vantrel 中下载模型。</source>
        <translation>The model “%1” is not in Ollama, and Ollama has no other model. Download a model in Vantrel.</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="75"/>
        <source>模型“%1”已不在 Ollama 中。请在右上角换用可用的模型：%2。</source>
        <translation>The model “%1” is no longer in Ollama. Choose an available one at the top right: %2.</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="76"/>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="88"/>
        <source>无法连接到 Ollama（%1）。正在重试…</source>
        <translation>Cannot reach Ollama (%1). Trying again…</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="93"/>
        <source>无法连接到 Ollama（%1）。请确认 Ollama 正在运行。%2 秒后重试…</source>
        <translation>Cannot reach Ollama (%1). Make sure Ollama is running. Trying again in %2 s…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="380"/>
        <source>聊天记录无法保存：%1。未保存的回答仍在窗口中，每隔几秒会重试。</source>
        <translation>The chat history cannot be saved: %1. The unsaved answer stays in the window and is saved again every few seconds.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="381"/>
        <source>聊天记录无法保存：%1。问题没有发送，仍在输入框中；腾出空间后再发送。</source>
        <translation>The chat history cannot be saved: %1. The question was not sent and stays in the box; send it again once there is room.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="403"/>
        <source>%1（正在回答）</source>
        <translation>%1 (answering)</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="152"/>
        <source>没有找到“%1”</source>
        <translation>Nothing found for “%1”</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="192"/>
        <source>导出为 Markdown</source>
        <translation>Export as Markdown</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="192"/>
        <source>导出为 JSON</source>
        <translation>Export as JSON</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="193"/>
        <source>Markdown 文件 (*.md)</source>
        <translation>Markdown files (*.md)</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="193"/>
        <source>JSON 文件 (*.json)</source>
        <translation>JSON files (*.json)</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="198"/>
        <source>用户</source>
        <translation>User</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="199"/>
        <source>助手</source>
        <translation>Assistant</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="201"/>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="202"/>
        <source>思考过程（用时 {seconds} 秒）</source>
        <translation>Reasoning ({seconds} s)</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="211"/>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <location filename="../main_window_tools.cpp" line="211"/>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="547"/>
        <location filename="../main_window.cpp" line="569"/>
        <source>未保存</source>
        <translation>Unsaved</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="560"/>
        <source>对话超出上下文长度（%1），较早的内容没有发给模型</source>
        <translation>The conversation outgrew its context (%1); its earlier part was not sent to the model</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="567"/>
        <source>未完成</source>
        <translation>Incomplete</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="663"/>
        <source>设置未保存</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="664"/>
        <source>无法写入配置文件 %1。</source>
        <translation>Cannot write the configuration file %1.</translation>
    </message>
    <message>
        <location filename="../main.cpp" line="73"/>
        <source>无法打开聊天记录 %1（%2），本次对话只保存在内存中，关闭后会丢失。</source>
        <translation>Cannot open the chat history %1 (%2); this session&apos;s conversations are kept in memory only and go when Parlet closes.</translation>
    </message>
</context>
<context>
    <name>parlet::MessageView</name>
    <message>
        <location filename="../message_view.cpp" line="105"/>
        <location filename="../message_view.cpp" line="337"/>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="108"/>
        <source>上一个版本</source>
        <translation>Previous version</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="110"/>
        <source>下一个版本</source>
        <translation>Next version</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="136"/>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="186"/>
        <source>重新生成</source>
        <translation>Regenerate</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="243"/>
        <source>思考中…</source>
        <translation>Thinking…</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="243"/>
        <source>已深度思考（用时 %1 秒）</source>
        <translation>Thought for %1 s</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="274"/>
        <source>第 %1 个版本，共 %2 个</source>
        <translation>Version %1 of %2</translation>
    </message>
</context>
<context>
    <name>parlet::SettingsDialog</name>
    <message>
        <location filename="../settings_dialog.cpp" line="16"/>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="26"/>
        <source>默认不使用系统提示词（推理模型不建议使用）</source>
        <translation>No system prompt by default (not recommended for reasoning models)</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="31"/>
        <source>自动（%1）</source>
        <translation>Automatic (%1)</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="35"/>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="36"/>
        <source>系统提示词</source>
        <translation>System prompt</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="37"/>
        <source>上下文长度</source>
        <translation>Context length</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="38"/>
        <source>模型保持加载</source>
        <translation>Keep model loaded</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="41"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="42"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="43"/>
        <source>恢复默认</source>
        <translation>Restore defaults</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>parlet::ChatStream</name>
    <message>
        <location filename="../ollama_client.cpp" line="39"/>
        <source>模型“%1”还没有下载到本机。请打开 Vantrel，在“下载模型”对话框中下载它，然后再试。</source>
        <translation>The model “%1” is not on this computer yet. Open Vantrel, download it in the “Download models” dialog, then try again.</translation>
    </message>
    <message>
        <location filename="../ollama_client.cpp" line="42"/>
        <source>无法连接到 Ollama（%1）。请确认 Ollama 正在运行，然后再试。</source>
        <translation>Cannot reach Ollama (%1). Make sure Ollama is running, then try again.</translation>
    </message>
    <message>
        <location filename="../ollama_client.cpp" line="45"/>
        <source>与 Ollama 的连接中断：%1</source>
        <translation>The connection to Ollama broke: %1</translation>
    </message>
    <message>
        <location filename="../ollama_client.cpp" line="47"/>
        <source>内存不足，模型无法运行：%1。请换用更小的模型或减小上下文长度。</source>
        <translation>Not enough memory to run the model: %1. Choose a smaller model or a shorter context.</translation>
    </message>
    <message>
        <location filename="../ollama_client.cpp" line="51"/>
        <source>Ollama 出错：%1</source>
        <translation>Ollama reported an error: %1</translation>
    </message>
</context>
<context>
    <name>parlet::MainWindow</name>
    <message>
        <location filename="../main_window.cpp" line="65"/>
        <source>配置文件 %1 无法读取，已使用默认设置；修改的设置不会被保存。</source>
        <translation>The configuration file %1 cannot be read; defaults are in use and changed settings will not be saved.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="68"/>
        <source>无法打开聊天记录（%1），本次对话不会被保存。</source>
        <translation>Cannot open the chat history (%1); this session's conversations will not be saved.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="89"/>
        <source>＋ 新对话</source>
        <translation>+ New chat</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="95"/>
        <source>对话列表</source>
        <translation>Conversations</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="125"/>
        <source>模型</source>
        <translation>Model</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="129"/>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="155"/>
        <source>有什么可以帮你的？</source>
        <translation>How can I help you?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="175"/>
        <source>正在编辑一条消息：发送后，它之后的对话会被替换。</source>
        <translation>Editing a message: sending it replaces the conversation after it.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="177"/>
        <source>取消编辑</source>
        <translation>Cancel editing</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="187"/>
        <source>输入消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="188"/>
        <source>输入消息，Enter 发送，Shift+Enter 换行</source>
        <translation>Type a message; Enter sends, Shift+Enter adds a line</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="191"/>
        <location filename="../main_window.cpp" line="383"/>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="245"/>
        <source>无法连接到 Ollama（%1）。请确认 Ollama 正在运行。</source>
        <translation>Cannot reach Ollama (%1). Make sure Ollama is running.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="307"/>
        <source>新对话</source>
        <translation>New chat</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="321"/>
        <source>重命名对话</source>
        <translation>Rename conversation</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="321"/>
        <source>新的名称：</source>
        <translation>New name:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="331"/>
        <source>删除对话</source>
        <translation>Delete conversation</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="331"/>
        <source>删除这个对话及其全部消息？</source>
        <translation>Delete this conversation and all its messages?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="344"/>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="345"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="378"/>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="383"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="410"/>
        <source>没有可用的模型</source>
        <translation>No model available</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="411"/>
        <source>Ollama 中还没有可以对话的模型。请先在 Vantrel 中下载模型。</source>
        <translation>Ollama has no chat model yet. Download a model in Vantrel first.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="460"/>
        <source>模型加载中…</source>
        <translation>Loading the model…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="562"/>
        <source>设置未保存</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="563"/>
        <source>无法写入配置文件 %1。</source>
        <translation>Cannot write the configuration file %1.</translation>
    </message>
</context>
<context>
    <name>parlet::MessageView</name>
    <message>
        <location filename="../message_view.cpp" line="52"/>
        <location filename="../message_view.cpp" line="227"/>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="69"/>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="118"/>
        <source>重新生成</source>
        <translation>Regenerate</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="151"/>
        <source>思考中…</source>
        <translation>Thinking…</translation>
    </message>
    <message>
        <location filename="../message_view.cpp" line="151"/>
        <source>已深度思考（用时 %1 秒）</source>
        <translation>Thought for %1 s</translation>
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

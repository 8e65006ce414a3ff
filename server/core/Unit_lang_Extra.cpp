// The texts the program shows besides the built-in table: messages, hints and states it adds.
#include "Unit_lang_Pro.h"

#include <cstring>

// Each text keeps its arguments (%1, %2, ...) in both languages; the caller fills them. Leading
// blanks belong to status texts placed after other text, as in the built-in table.
const std::vector<TExtraText> &ExtraTexts()
{
    // Built once, on the first call, as a function-local static, and returned by reference for the
    // rest of the run; each entry keeps pointers to string literals, which live as long as the
    // program. The grouping by window or stage does not matter for lookup. The one exception is a
    // key written twice: ExtraText finds only its earlier entry. The Chinese and English texts of
    // an entry must hold the same %n placeholders, since the caller fills them with arg() without
    // knowing which language was picked.
    static const std::vector<TExtraText> table = {
        // Shared by several windows.
        {"lang_Hint_UnknownError", "未知错误", "Unknown error"},
        {"lang_Conv_NotInteger", "'%1' 不是有效的十进制整数", "'%1' is not a valid integer value"},
        {"lang_Conv_NotHex", "'%1' 不是有效的十六进制数", "'%1' is not a valid hexadecimal value"},

        // Start of the program: the instance locks (in the system's language, before the table
        // exists) and the problems told at start.
        {"lang_Single_RunsForUser", "Corvel-Lumport 已在为此用户运行", "Corvel-Lumport already runs for this user"},
        {"lang_Single_UserLockUnusable", "每用户的实例锁无法使用（%1）：只有 program.ini 旁的锁能阻止第二个实例",
         "the per-user instance lock cannot be used (%1): only the lock beside program.ini keeps a second instance "
         "away"},
        {"lang_Single_RunsOnFolder", "Corvel-Lumport 已在此程序文件夹上运行（%1），可能是另一个用户的",
         "Corvel-Lumport already runs on this program folder (%1), perhaps as another user"},
        {"lang_Single_FolderLockUnusable", "程序文件夹的锁无法使用（%1），可能另一个实例正在使用此文件夹",
         "the lock of the program folder cannot be used (%1), so another instance may be using this folder"},
        {"lang_Single_NotShown", "，但无法请它显示出来（其单实例名称被其他用户占用，或它没有在监听）；本次启动结束。",
         ", but it could not be asked to show itself (other users hold its single-instance names, or it does not "
         "listen); this start ends."},
        {"lang_Single_NamesHeld", "其他用户占用了单实例名称：第二次启动会结束，但无法让此窗口显示出来",
         "other users hold the single-instance names: a second start ends without bringing this window back"},
        {"lang_Start_NoDisplay", "没有显示器（DISPLAY 和 WAYLAND_DISPLAY 均未设置）：程序在没有窗口的情况下启动。",
         "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): it starts without windows."},
        {"lang_Start_DisplayUnreachable", "无法连接显示器 %1：程序在没有窗口的情况下启动。",
         "the display %1 cannot be reached: it starts without windows."},
        {"lang_Start_NoDriver", "无法创建虚拟串口：%1。请运行 LumportDriver7 安装。",
         "No virtual port can be made: %1. Run LumportDriver7 to install it."},
        {"lang_Start_PortDirRefused", "无法创建虚拟串口：端口文件夹被拒绝，原因：%1。",
         "No virtual port can be made: the port folder is refused, since %1."},
        {"lang_Start_WindowlessPorts",
         "Corvel-Lumport 在没有窗口的情况下运行（没有显示器）：它的端口是 %1，位于 %2（应用程序打开 %2/%3）。",
         "Corvel-Lumport runs without windows (no display): its ports are %1, in %2 (an application opens %2/%3)."},
        {"lang_Start_WindowlessNoPort",
         "Corvel-Lumport 在没有窗口的情况下运行（没有显示器），没有在 %1 中创建任何端口：%2",
         "Corvel-Lumport runs without windows (no display) and made no port in %1: %2"},
        {"lang_Start_SeeAbove", "原因见上一行。", "see the line above."},
        {"lang_Start_IniListsNone",
         "%1 中没有列出端口。请在该文件中添加端口（见 README 的“Ports without a display”），然后重新启动程序。",
         "%1 lists none. Ports are added there (README, \"Ports without a display\"), then the program is started "
         "again."},
        {"lang_Start_NoneMade", "%2 中列出的 %1 个端口都无法创建。", "none of the %1 ports %2 lists could be made."},
        {"lang_Start_HowToStop", "在此按 Ctrl+C 或执行 \"kill %1\" 可停止它。", "Stop it with Ctrl+C here or \"kill %1\"."},
        {"lang_Sys_AutoRunNotWritten", "无法写入开机启动项 %1：%2", "Cannot write the start-at-login entry %1: %2"},

        // The settings file program.ini: why it is refused or cannot be written.
        {"lang_Ini_OpenFailed", "无法打开（%1）", "it cannot be opened (%1)"},
        {"lang_Ini_ReadFailed", "无法读取（%1）", "it cannot be read (%1)"},
        {"lang_Ini_Fifo", "它是命名管道（FIFO），不是文件", "it is a named pipe (FIFO), not a file"},
        {"lang_Ini_Device", "它是设备，不是文件", "it is a device, not a file"},
        {"lang_Ini_Folder", "它是文件夹，不是文件", "it is a folder, not a file"},
        {"lang_Ini_OtherType", "它不是普通文件", "it is not a regular file"},
        {"lang_Ini_TooLarge", "它有 %1 MiB，设置文件最多 %2 MiB", "it is %1 MiB, and a settings file is at most %2 MiB"},
        {"lang_Ini_OtherUser", "它属于另一个用户（uid %1）", "it belongs to another user (uid %1)"},
        {"lang_Ini_Binary", "它包含二进制数据，不是文本", "it holds binary data, not text"},
        {"lang_Ini_NoSections", "它不含任何设置节（[...] 行）", "it holds no settings section (no [...] line)"},
        {"lang_Ini_CannotWrite", "无法写入 %1：%2", "Cannot write %1: %2"},
        {"lang_Ini_ReadOnlyFile", "%1 是只读的：设置没有保存", "%1 is read-only: the settings are not saved"},
        {"lang_Ini_ListNotLoaded", "无法写入 %1：端口列表未载入", "Cannot write %1: the port list is not loaded"},
        {"lang_Ini_ItIsReadOnly", "它是只读的", "it is read-only"},
        {"lang_Ini_FolderUnwritable", "无法在其文件夹中写入（%1）", "its folder cannot be written (%1)"},
        {"lang_Ini_Unreadable", "无法读取 %1 中保存的设置和端口：%2。程序不带这些设置和端口启动，该文件保持原样。",
         "The saved settings and ports in %1 cannot be read: %2. The program starts without them and leaves the file "
         "as it is."},
        {"lang_Ini_Unchangeable", "%1 无法修改（%2）：已使用其中保存的设置和端口，但更改不会被保存。",
         "%1 cannot be changed (%2): the saved settings and ports are used, but no change is saved."},
        {"lang_Ini_LeftOut", "%1 中保存的以下端口没有列出，已被略去：%2。下次保存端口列表时会删除它们。",
         "%1 holds saved ports that get no row and are left out: %2. The next save of the port list drops them."},
        {"lang_Ini_LeftOutItem", "“%1”（节 [%2]：%3）", "\"%1\" (section [%2]: %3)"},
        {"lang_Ini_LeftOutSeparator", "，", ", "},
        {"lang_Ini_NoPortName", "不是 COM1 到 COM255 的端口名", "not a port name COM1 to COM255"},
        {"lang_Ini_SamePort", "与前面的条目是同一个端口", "the same port as an earlier entry"},
        {"lang_Ini_PortNotMade", "无法创建该端口", "the port could not be made"},
        {"lang_Ini_MadeAs", "%1 中保存的以下端口没有完全按所写的方式创建：%2。",
         "%1 holds saved ports that are not made exactly as written: %2."},
        {"lang_Ini_NoteSeparator", "；", "; "},
        {"lang_Ini_KeyDefault", "没有“%1”键，取默认值 %2", "no \"%1\" key, so %2 is taken"},
        {"lang_Ini_UnknownProtocol", "协议“%1”不是“TCP Client”、“TCP Server”或“UDP”：该端口没有网络连接",
         "the protocol \"%1\" is not \"TCP Client\", \"TCP Server\" or \"UDP\": the port has no network side"},
        {"lang_Ini_BadPortNumber", "%1“%2”不是 %3 到 65535 的端口号：该端口没有网络连接",
         "%1 \"%2\" is not a port number %3 to 65535: the port has no network side"},
        {"lang_Ini_BadRegID", "RegID“%1”不是整数：该端口没有网络连接",
         "RegID \"%1\" is not a whole number: the port has no network side"},
        {"lang_Start_ServerCannotListen", "%1：TCP 服务器无法在端口 %2 上监听（端口被占用或不允许），每 5 秒重试一次。",
         "%1: the TCP server cannot listen on port %2 (it is in use or not allowed); it tries again every 5 seconds."},
        {"lang_Start_ServerListens", "%1：TCP 服务器现已在端口 %2 上监听。", "%1: the TCP server now listens on port %2."},

        // Main window, port list and add dialog.
        {"lang_Hint_NoTray", "此桌面没有通知区域：窗口改为最小化到任务栏。",
         "No notification area on this desktop: the window is minimised to the task bar instead."},
        {"lang_Lv_COMNotMade", "无法创建", "Cannot be made"},
        {"lang_Lv_UDPRefused", "%1（拒收 %2）", "%1 (%2 refused)"},
        {"lang_Lv_UDPRefusedHint", "已拒收 %1 个数据报：其来源不是目标地址",
         "%1 datagrams refused: they came from an address other than the remote address"},
        {"lang_Lv_UDPDropped", "%1（丢弃 %2）", "%1 (%2 dropped)"},
        {"lang_Lv_UDPDroppedHint", "已丢弃 %1 个数据报：网络发送慢于串口写入",
         "%1 datagrams dropped: the network took them more slowly than the port wrote them"},
        {"lang_Add_NotSaved", "%1 已使用新设置工作，但无法保存这些设置：%2",
         "%1 serves with the new settings, but they could not be saved: %2"},
        {"lang_Add_CloudHelp", "帮助", "Help"},

        // Data monitor.
        {"lang_Monitor_SaveFilter", "文本文件 (*.txt)", "Text files (*.txt)"},
        {"lang_Monitor_SaveError", "无法将列表保存到此文件：", "The list cannot be saved to this file:"},
        {"lang_Monitor_Gap", "%1 字节未显示：监控跟不上端口的数据", "%1 bytes not shown: the monitor fell behind the port"},

        // Single-port settings.
        {"lang_ScanSet_HintRS485", "启用RS485", "RS485 enable"},
        {"lang_ScanSet_HintRS422", "启用RS422", "RS422 enable"},

        // Multi-port configuration and its login.
        {"lang_Q58Hint_NotPort", "'%1' 不是有效的端口号（1～65535）", "'%1' is not a valid port number"},
        {"lang_Q58Hint_Length", " 长度：", " Length:"},
        {"lang_Q58Hint_ReadFirst", " 请先读取该设备的参数。", " Read the device's settings first."},
        {"lang_Q58Hint_IdType", "(0~3)\n0:不使用\n1:连接时发送ID\n2:发送数据时发送ID\n3:两者都发送",
         "(0~3)\n0:no use\n1:send id when connect\n2:send id when send data\n3:both"},
        {"lang_Q58Hint_TooLong", " 文本过长：%1 字节，最多 %2 字节，未发送。", " Text too long: %1 of %2 bytes, not sent."},
        {"lang_Q58Hint_OtherDevice", " 参数未采用：其MAC字段为列表中另一台设备%1",
         " Settings refused: their MAC field names %1, another listed device"},
        {"lang_Q58Hint_SameMAC", " %1 也从%2应答：保留%3的那一行", " %1 answered from %2 too: the row of %3 is kept"},
        {"lang_Q58Chkbox_ShowPassword", "显示", "Show"},
        {"lang_Q58Log_MaxSixBytes", "输入位数不能超过6字节", "No more than 6 bytes"},

        // Device answers that the searches drop or do not follow.
        {"lang_Found_Dropped", " 已丢弃%1个应答：来自同一地址或同一类设备的应答过多",
         " %1 answers dropped: too many from one address or of one kind"},
        {"lang_AirbayScan_OtherHost", " 应答来自%1，却给出%2：不予连接", " From %1, names %2: not contacted"},
        {"lang_AirbayScan_PortInUse", "搜索端口48899被占用！", "Search port 48899 is occupied!"},
        {"lang_AirbayScan_NotSent", "未能发出请求", "Request not sent"},

        // Automatic creation.
        {"lang_Auto_OtherHost", " 应答者%1，端口连往%2！", " From %1, port to %2!"},
        {"lang_Auto_MovesTo", " 将移至%1", " Moves to %1"},
        {"lang_Auto_NotSent", " 网络繁忙，请求未能发出！", " Network busy: request not sent!"},
        {"lang_Auto_AskOtherHostOne",
         "%1个勾选的设备在应答中给出了另一台主机的地址（见“状态”栏）。仍要创建连往该地址的虚拟串口吗？",
         "%1 marked device answered from one address and named another (see State). Create its virtual serial "
         "ports to the named address anyway?"},
        {"lang_Auto_AskOtherHostMany",
         "%1个勾选的设备在应答中给出了另一台主机的地址（见“状态”栏）。仍要创建连往该地址的虚拟串口吗？",
         "%1 marked devices answered from one address and named another (see State). Create virtual serial ports "
         "to the named addresses anyway?"},
    };
    // The reference stays valid after return because the table is static, so callers may keep it
    // and iterate it.
    return table;
}

// Walks the table from its start and compares keys with strcmp, so Key must be a NUL-terminated
// string and the match is exact and case-sensitive; every call costs a scan proportional to the
// table's length. The chosen text is decoded from UTF-8, which the Chinese literals need. For
// example, ExtraText("lang_Ini_Folder", false) gives "it is a folder, not a file".
QString ExtraText(const char *Key, bool Chinese)
{
    // The first matching entry wins; every entry here has a non-null Key, as strcmp requires.
    for (const TExtraText &e : ExtraTexts())
        if (std::strcmp(e.Key, Key) == 0)
            return QString::fromUtf8(Chinese ? e.Chinese : e.English);
    // An unknown key comes back as its own text, so a misspelt key such as "lang_Ini_Foldr" shows
    // on screen instead of failing; keys are plain ASCII, so Latin-1 decoding keeps them intact.
    return QString::fromLatin1(Key);
}

// Picks the language from the text table: English while LangList is null, which covers calls made
// before it is set, and afterwards whatever IsChinese holds at the moment of the call.
QString ExtraText(const char *Key)
{
    // The short-circuit keeps LangList from being dereferenced while it is null.
    return ExtraText(Key, LangList && LangList->IsChinese);
}

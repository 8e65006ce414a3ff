/*
 * Fills a text table with the program's built-in wording. Each call registers one key with a
 * Chinese text (the second argument) and an English text (the third), and the table later picks
 * one of the two for the current language. LoadLangList runs this through AddBuiltinTexts on a
 * freshly created table before reading lang.txt, so every entry exists before the file is read,
 * and a missing file can be written out from them. The function keeps no state of its own: it
 * touches only the table it is given and makes 301 AddBuiltin calls, straight through with no
 * branches.
 */
#include "Unit_lang_Texts.h"

// The built-in texts, in their fixed order: the search order of the built-in layer and the line
// order of a written lang.txt. "lang_Add_Cancel" stands twice on purpose (a lookup finds the first;
// a written lang.txt keeps both lines). The Chinese text of "lang_Hint_COMAddErr" breaks its two
// sentences with a lone CR.
void AddBuiltinTextsTo(TLangList &List)
{
    // Every entry goes through this pointer to the caller's table, so nothing is built locally and
    // each call acts on List itself. The trailing numbers count the calls from 1 to 301. That is
    // one more than the number of distinct keys, because lang_Add_Cancel is registered twice.
    TLangList *L = &List;
    // The Chinese wording here is identical to that of lang_About_SoftName further down. Keeping
    // two keys lets either place be reworded without touching the other, but a lookup by wording
    // rather than by key stops at this one, since it comes first.
    L->AddBuiltin(QStringLiteral("lang_Main_Title"),
                  QStringLiteral("Corvel虚拟串口软件"),
                  QStringLiteral("Corvel-Lumport Virtual Serial Port Server")); // 1
    // Both columns hold the same text. It is still a table entry, so callers fetch it through
    // GetLangText or Text like any other wording instead of using a literal.
    L->AddBuiltin(QStringLiteral("lang_Main_AppTitle"),
                  QStringLiteral("Corvel-Lumport"),
                  QStringLiteral("Corvel-Lumport")); // 2
    // The (&D) part is kept in both languages. In Qt menu text an ampersand marks the following
    // letter as the keyboard mnemonic, so dropping it from either column removes that shortcut in
    // that language only.
    L->AddBuiltin(QStringLiteral("lang_Menu_Dev"),
                  QStringLiteral("设备(&D)"),
                  QStringLiteral("Device(&D)")); // 3
    L->AddBuiltin(QStringLiteral("lang_Menu_AddCOM"),
                  QStringLiteral("添加虚拟串口"),
                  QStringLiteral("Add Virtual COM")); // 4
    // Single and all-at-once actions get separate keys even where the wording differs by one word.
    // The same pairing repeats for reconnect and counter reset just below, so each menu item can
    // be reworded alone.
    L->AddBuiltin(QStringLiteral("lang_Menu_DelCOM"),
                  QStringLiteral("删除虚拟串口"),
                  QStringLiteral("Delete Virtual COM")); // 5
    L->AddBuiltin(QStringLiteral("lang_Menu_DelAllCOM"),
                  QStringLiteral("删除全部虚拟串口"),
                  QStringLiteral("Delete All Virtual COM")); // 6
    L->AddBuiltin(QStringLiteral("lang_Menu_ReConnect"),
                  QStringLiteral("重新连接"),
                  QStringLiteral("Reconnect")); // 7
    L->AddBuiltin(QStringLiteral("lang_Menu_ReConnectAll"),
                  QStringLiteral("全部重新连接"),
                  QStringLiteral("Reconnect All")); // 8
    L->AddBuiltin(QStringLiteral("lang_Menu_ResetCount"),
                  QStringLiteral("计数清零"),
                  QStringLiteral("Reset Counter")); // 9
    L->AddBuiltin(QStringLiteral("lang_Menu_ResetAllCount"),
                  QStringLiteral("全部计数清零"),
                  QStringLiteral("Reset All Counters")); // 10
    // This Chinese wording recurs under several later keys, for example lang_PmTray_Quit and
    // lang_Btn_Quit. A lookup that matches on wording searches in this order and stops here, so
    // wording matches resolve to the earliest entry.
    L->AddBuiltin(QStringLiteral("lang_Menu_Quit"),
                  QStringLiteral("退出"),
                  QStringLiteral("Quit")); // 11
    // Same mnemonic rule as the device menu: (&T) must stay in both columns for the Alt shortcut
    // to work in both languages.
    L->AddBuiltin(QStringLiteral("lang_Menu_Tools"),
                  QStringLiteral("工具(&T)"),
                  QStringLiteral("Tools(&T)")); // 12
    L->AddBuiltin(QStringLiteral("lang_Menu_Monitor"),
                  QStringLiteral("数据监控"),
                  QStringLiteral("Data Monitor")); // 13
    L->AddBuiltin(QStringLiteral("lang_Menu_Scan"),
                  QStringLiteral("搜索设备"),
                  QStringLiteral("Search Device")); // 14
    L->AddBuiltin(QStringLiteral("lang_Menu_Auto"),
                  QStringLiteral("智能虚拟串口"),
                  QStringLiteral("Smart Lumport")); // 15
    L->AddBuiltin(QStringLiteral("lang_Menu_Options"),
                  QStringLiteral("选项(&O)"),
                  QStringLiteral("Options(&O)")); // 16
    L->AddBuiltin(QStringLiteral("lang_Menu_AutoRun"),
                  QStringLiteral("开机自动运行"),
                  QStringLiteral("Start at Login")); // 17
    // The Chinese value mixes the English word with Chinese characters. Values are free text, so
    // mixed scripts in one string need no special handling.
    L->AddBuiltin(QStringLiteral("lang_Menu_KeepAlive"),
                  QStringLiteral("KeepAlive保活"),
                  QStringLiteral("KeepAlive")); // 18
    L->AddBuiltin(QStringLiteral("lang_Menu_TCPClntKAlive"),
                  QStringLiteral("TCP Client保活"),
                  QStringLiteral("TCP Client KeepAlive")); // 19
    L->AddBuiltin(QStringLiteral("lang_Menu_TCPSvrKAlive"),
                  QStringLiteral("TCP Server保活"),
                  QStringLiteral("TCP Server KeepAlive")); // 20
    L->AddBuiltin(QStringLiteral("lang_Menu_FormMini"),
                  QStringLiteral("以托盘图标运行"),
                  QStringLiteral("Run as Tray Icon")); // 21
    // Chinese and English need not be literal matches: here the Chinese adds a parenthesised note
    // that the English lacks. Each column is shown on its own, so the two never have to agree in
    // length.
    L->AddBuiltin(QStringLiteral("lang_Menu_FormBackground"),
                  QStringLiteral("隐藏窗口(后台运行)"),
                  QStringLiteral("Hide Window")); // 22
    // The same wording pair is registered again later under lang_Q58Chkbox_RFC22170. Changing the
    // menu text here does not change that checkbox, because the keys are separate.
    L->AddBuiltin(QStringLiteral("lang_Menu_RFC2217"),
                  QStringLiteral("同步波特率(类RFC2217)"),
                  QStringLiteral("Synchronize Baudrate(RFC2217)")); // 23
    // The label ends in its own colon: a full-width one in Chinese and an ASCII one in English.
    // Callers that place a value after this label therefore must not add another separator.
    L->AddBuiltin(QStringLiteral("lang_Menu_ComPacketTimeOut"),
                  QStringLiteral("虚拟串口打包时间(毫秒)："),
                  QStringLiteral("Lumport Packet TimeOut(ms):")); // 24
    L->AddBuiltin(QStringLiteral("lang_Menu_StrictBaudrate"),
                  QStringLiteral("严格波特率"),
                  QStringLiteral("Strict Baudrate")); // 25
    // Each column holds the name of the other language rather than its own, the reverse of every
    // other entry. lang_PmTray_Lang below repeats the same crossed pair for the tray menu.
    L->AddBuiltin(QStringLiteral("lang_Menu_lang"),
                  QStringLiteral("English"),
                  QStringLiteral("Chinese")); // 26
    L->AddBuiltin(QStringLiteral("lang_Menu_Help"),
                  QStringLiteral("帮助(&H)"),
                  QStringLiteral("Help(&H)")); // 27
    L->AddBuiltin(QStringLiteral("lang_Menu_About"),
                  QStringLiteral("关于"),
                  QStringLiteral("About")); // 28
    // The label for the website item only. The address it opens is a separate entry,
    // lang_About_Website, which is also chosen per language.
    L->AddBuiltin(QStringLiteral("lang_Menu_WebSite"),
                  QStringLiteral("官方网站"),
                  QStringLiteral("Website")); // 29
    L->AddBuiltin(QStringLiteral("lang_Menu_UsersGuide"),
                  QStringLiteral("使用手册"),
                  QStringLiteral("Users Guide")); // 30
    L->AddBuiltin(QStringLiteral("lang_Menu_Version"),
                  QStringLiteral("获取最新版本"),
                  QStringLiteral("Latest Version")); // 31
    // The tray menu entries from here to lang_PmTray_Quit reuse main-menu wording under their own
    // keys. The tray and the main window can therefore be reworded independently, while wording
    // lookups still find the main-menu entries first.
    L->AddBuiltin(QStringLiteral("lang_PmTray_ShowWindow"),
                  QStringLiteral("显示主界面"),
                  QStringLiteral("Show Window")); // 32
    L->AddBuiltin(QStringLiteral("lang_PmTray_Scan"),
                  QStringLiteral("搜索设备"),
                  QStringLiteral("Search Device")); // 33
    L->AddBuiltin(QStringLiteral("lang_PmTray_Lang"),
                  QStringLiteral("English"),
                  QStringLiteral("Chinese")); // 34
    L->AddBuiltin(QStringLiteral("lang_PmTray_About"),
                  QStringLiteral("关于"),
                  QStringLiteral("About")); // 35
    L->AddBuiltin(QStringLiteral("lang_PmTray_Quit"),
                  QStringLiteral("退出"),
                  QStringLiteral("Quit")); // 36
    // Series labels: the model names are the same in both columns and only the surrounding word
    // changes, so a new model name must be entered in both strings.
    L->AddBuiltin(QStringLiteral("lang_pm_M17"),
                  QStringLiteral("Corvel-Wirebay-M17系列"),
                  QStringLiteral("Corvel-Wirebay-M17 Series")); // 37
    L->AddBuiltin(QStringLiteral("lang_pm_Q58"),
                  QStringLiteral("Corvel-Q58系列"),
                  QStringLiteral("Corvel-Q58 Series")); // 38
    L->AddBuiltin(QStringLiteral("lang_pm_WIFI"),
                  QStringLiteral("Corvel-Airbay WIFI系列"),
                  QStringLiteral("Corvel-Airbay WIFI Series")); // 39
    // Button captions start here. Some English button texts are shorter than the matching menu
    // texts while the Chinese stays the same, for example lang_Btn_Scan against lang_Menu_Scan.
    // That is why buttons and menus keep separate keys.
    L->AddBuiltin(QStringLiteral("lang_Btn_AddCOM"),
                  QStringLiteral("添加串口"),
                  QStringLiteral("Add COM")); // 40
    L->AddBuiltin(QStringLiteral("lang_Btn_DelCOM"),
                  QStringLiteral("删除串口"),
                  QStringLiteral("Delete COM")); // 41
    L->AddBuiltin(QStringLiteral("lang_Btn_ReConnect"),
                  QStringLiteral("重新连接"),
                  QStringLiteral("Reconnect")); // 42
    L->AddBuiltin(QStringLiteral("lang_Btn_ResetCount"),
                  QStringLiteral("计数清零"),
                  QStringLiteral("Reset Count")); // 43
    L->AddBuiltin(QStringLiteral("lang_Btn_Monitor"),
                  QStringLiteral("数据监控"),
                  QStringLiteral("Monitor")); // 44
    L->AddBuiltin(QStringLiteral("lang_Btn_Scan"),
                  QStringLiteral("搜索设备"),
                  QStringLiteral("Search")); // 45
    L->AddBuiltin(QStringLiteral("lang_Btn_Auto"),
                  QStringLiteral("智能虚拟串口"),
                  QStringLiteral("Smart Lumport")); // 46
    L->AddBuiltin(QStringLiteral("lang_Btn_Quit"),
                  QStringLiteral("退出"),
                  QStringLiteral("Quit")); // 47
    // This run of lang_Lv_ keys holds short column headers followed by state words. Every one is a
    // separate entry, even where two share wording, such as the connected state for client and
    // server.
    L->AddBuiltin(QStringLiteral("lang_Lv_Remarks"),
                  QStringLiteral("备注"),
                  QStringLiteral("Remarks")); // 48
    L->AddBuiltin(QStringLiteral("lang_Lv_COMName"),
                  QStringLiteral("串口名"),
                  QStringLiteral("COM Name")); // 49
    L->AddBuiltin(QStringLiteral("lang_Lv_Param"),
                  QStringLiteral("串口参数"),
                  QStringLiteral("Parameters")); // 50
    L->AddBuiltin(QStringLiteral("lang_Lv_COMState"),
                  QStringLiteral("串口状态"),
                  QStringLiteral("COM State")); // 51
    L->AddBuiltin(QStringLiteral("lang_Lv_NetProtocol"),
                  QStringLiteral("网络协议"),
                  QStringLiteral("Net Protocol")); // 52
    L->AddBuiltin(QStringLiteral("lang_Lv_RemoteIP"),
                  QStringLiteral("目标IP"),
                  QStringLiteral("Remote IP")); // 53
    L->AddBuiltin(QStringLiteral("lang_Lv_RemotePort"),
                  QStringLiteral("目标端口"),
                  QStringLiteral("Remote Port")); // 54
    L->AddBuiltin(QStringLiteral("lang_Lv_LocalPort"),
                  QStringLiteral("本地端口"),
                  QStringLiteral("Local Port")); // 55
    L->AddBuiltin(QStringLiteral("lang_Lv_COMReceived"),
                  QStringLiteral("串口接收"),
                  QStringLiteral("COM Received")); // 56
    L->AddBuiltin(QStringLiteral("lang_Lv_NetReceived"),
                  QStringLiteral("网络接收"),
                  QStringLiteral("Net Received")); // 57
    L->AddBuiltin(QStringLiteral("lang_Lv_NetState"),
                  QStringLiteral("网络状态"),
                  QStringLiteral("Net State")); // 58
    L->AddBuiltin(QStringLiteral("lang_Lv_RegID"),
                  QStringLiteral("注册ID"),
                  QStringLiteral("Reg ID")); // 59
    // Open and not-used are the two port states in this group. Their wording is independent of the
    // monitor window's open and close texts registered later.
    L->AddBuiltin(QStringLiteral("lang_Lv_COMOpen"),
                  QStringLiteral("开启"),
                  QStringLiteral("Open")); // 60
    L->AddBuiltin(QStringLiteral("lang_Lv_COMClose"),
                  QStringLiteral("未使用"),
                  QStringLiteral("Not used")); // 61
    // Identical in both columns; it is kept as an entry so the protocol label is fetched the same
    // way as the other state words around it.
    L->AddBuiltin(QStringLiteral("lang_Lv_UDPCreate"),
                  QStringLiteral("UDP"),
                  QStringLiteral("UDP")); // 62
    L->AddBuiltin(QStringLiteral("lang_Lv_UDPPSend"),
                  QStringLiteral("UDP发送"),
                  QStringLiteral("UDP Send")); // 63
    L->AddBuiltin(QStringLiteral("lang_Lv_UDPNoTarget"),
                  QStringLiteral("目标不存在"),
                  QStringLiteral("No Target")); // 64
    L->AddBuiltin(QStringLiteral("lang_Lv_CltConnecting"),
                  QStringLiteral("连接中..."),
                  QStringLiteral("Connecting...")); // 65
    L->AddBuiltin(QStringLiteral("lang_Lv_CltConnectionFailed"),
                  QStringLiteral("连接失败"),
                  QStringLiteral("Connection Failed")); // 66
    L->AddBuiltin(QStringLiteral("lang_Lv_CltConnected"),
                  QStringLiteral("已连接"),
                  QStringLiteral("Connected")); // 67
    L->AddBuiltin(QStringLiteral("lang_Lv_CltConnectionErr"),
                  QStringLiteral("连接错误"),
                  QStringLiteral("Connection Error")); // 68
    L->AddBuiltin(QStringLiteral("lang_Lv_SvrListen"),
                  QStringLiteral("监听"),
                  QStringLiteral("Listen")); // 69
    // Same wording in both languages as lang_Lv_CltConnected. The keys stay apart so the server
    // and client states could be told apart by rewording either one alone.
    L->AddBuiltin(QStringLiteral("lang_Lv_SvrConnected"),
                  QStringLiteral("已连接"),
                  QStringLiteral("Connected")); // 70
    L->AddBuiltin(QStringLiteral("lang_About_Title"),
                  QStringLiteral("关于"),
                  QStringLiteral("About")); // 71
    L->AddBuiltin(QStringLiteral("lang_About_Version"),
                  QStringLiteral("版本："),
                  QStringLiteral("Version:")); // 72
    // The Chinese caption has a space between its two characters. The space is part of the stored
    // value, as with the other two-character OK and Cancel captions in this table.
    L->AddBuiltin(QStringLiteral("lang_About_OK"),
                  QStringLiteral("确 认"),
                  QStringLiteral("OK")); // 73
    L->AddBuiltin(QStringLiteral("lang_About_SoftName"),
                  QStringLiteral("Corvel虚拟串口软件"),
                  QStringLiteral("Corvel-Lumport Virtual Serial Port Server")); // 74
    // One long value holding two sentences with no break character, unlike lang_Hint_COMAddErr.
    // Whatever shows it receives the whole paragraph as a single string.
    L->AddBuiltin(QStringLiteral("lang_About_Description"),
                  QStringLiteral("Corvel虚拟串口软件在本机创建虚拟串口，并通过TCP或UDP把每个虚拟串口连接到网络上的串口服务器，使串口软件像访问本机串口一样访问远端设备。Corvel专注于串口服务器、WiFi模块及其配套软件的开发。"),
                  QStringLiteral("Corvel-Lumport creates virtual serial ports on this computer and connects each of them over TCP or UDP to a serial device server on the network, so that serial programs reach remote equipment as if it were attached to the computer. Corvel develops serial device servers, WiFi modules and the software that ties them to computers.")); // 75
    L->AddBuiltin(QStringLiteral("lang_About_Contact"),
                  QStringLiteral("联系我们"),
                  QStringLiteral("Contact us")); // 76
    // This value and the next are web addresses, not wording. A lookup returns the address for the
    // current language in exactly the same way it returns display text.
    L->AddBuiltin(QStringLiteral("lang_About_Website"),
                  QStringLiteral("https://www.lumport.example/cn/"),
                  QStringLiteral("https://www.lumport.example/en/")); // 77
    L->AddBuiltin(QStringLiteral("lang_About_LastVersion"),
                  QStringLiteral("https://www.lumport.example/cn/download/"),
                  QStringLiteral("https://www.lumport.example/en/download/")); // 78
    // The label prefix differs between the columns while the contact detail after it is the same
    // in both. Changing the detail means editing both strings.
    L->AddBuiltin(QStringLiteral("lang_About_Tel"),
                  QStringLiteral("电话：+1-555-0100"),
                  QStringLiteral("Tel: +1-555-0100")); // 79
    // Same layout as the entry above: a language-specific label followed by a contact detail that
    // is repeated unchanged in both columns.
    L->AddBuiltin(QStringLiteral("lang_About_Email"),
                  QStringLiteral("邮箱：support@lumport.example"),
                  QStringLiteral("E-mail: support@lumport.example")); // 80
    L->AddBuiltin(QStringLiteral("lang_Add_Title"),
                  QStringLiteral("添加虚拟串口"),
                  QStringLiteral("Add Virtual COM")); // 81
    L->AddBuiltin(QStringLiteral("lang_Add_Remarks"),
                  QStringLiteral("备注:"),
                  QStringLiteral("Remarks:")); // 82
    L->AddBuiltin(QStringLiteral("lang_Add_VirtualCOM"),
                  QStringLiteral("虚拟串口:"),
                  QStringLiteral("Virtual COM:")); // 83
    L->AddBuiltin(QStringLiteral("lang_Add_NetProtocol"),
                  QStringLiteral("网络协议:"),
                  QStringLiteral("Net Protocol:")); // 84
    L->AddBuiltin(QStringLiteral("lang_Add_RemoteIP"),
                  QStringLiteral("目标IP/域名:"),
                  QStringLiteral("Remote IP/addr:")); // 85
    L->AddBuiltin(QStringLiteral("lang_Add_LocalIP"),
                  QStringLiteral("本地IP:"),
                  QStringLiteral("Local IP:")); // 86
    L->AddBuiltin(QStringLiteral("lang_Add_RemotePort"),
                  QStringLiteral("目标端口:"),
                  QStringLiteral("Remote Port:")); // 87
    L->AddBuiltin(QStringLiteral("lang_Add_LocalPort"),
                  QStringLiteral("本地端口:"),
                  QStringLiteral("Local Port:")); // 88
    // The leading asterisk is part of the text in both columns and is not a marker the table
    // interprets.
    L->AddBuiltin(QStringLiteral("lang_Add_xLocal"),
                  QStringLiteral("*本机"),
                  QStringLiteral("*real")); // 89
    // First of the two lang_Add_Cancel registrations. Because a key lookup stops at the first
    // match, this one decides what callers see.
    L->AddBuiltin(QStringLiteral("lang_Add_Cancel"),
                  QStringLiteral("取 消"),
                  QStringLiteral("Cancel")); // 90
    L->AddBuiltin(QStringLiteral("lang_Add_OK"),
                  QStringLiteral("确 定"),
                  QStringLiteral("OK")); // 91
    // The second lang_Add_Cancel registration carries the same wording as the first. An edit to
    // this one alone is never seen through a key lookup, although a written lang.txt still gets a
    // line for it.
    L->AddBuiltin(QStringLiteral("lang_Add_Cancel"),
                  QStringLiteral("取 消"),
                  QStringLiteral("Cancel")); // 92
    // The plus and minus forms are the two states of one toggle caption. The Chinese keeps inner
    // spaces, including a double space before the sign, so the two states line up.
    L->AddBuiltin(QStringLiteral("lang_Add_AdvancedDown"),
                  QStringLiteral("高 级  +"),
                  QStringLiteral("Advanced +")); // 93
    L->AddBuiltin(QStringLiteral("lang_Add_AdvancedUp"),
                  QStringLiteral("高 级  -"),
                  QStringLiteral("Advanced -")); // 94
    // Label for the registration ID field. The explanation of its range follows three entries
    // later, in lang_Add_RegIDInfo.
    L->AddBuiltin(QStringLiteral("lang_Add_RegID"),
                  QStringLiteral("注册ID:"),
                  QStringLiteral("Registration ID:")); // 95
    L->AddBuiltin(QStringLiteral("lang_chkEnableD2D"),
                  QStringLiteral("启用注册ID(D2D)"),
                  QStringLiteral("Enable Registration ID(D2D)")); // 96
    L->AddBuiltin(QStringLiteral("lang_chkEnableCloud"),
                  QStringLiteral("启用云服务"),
                  QStringLiteral("Enable Cloud")); // 97
    // The D2D and cloud entries here are grouped with the dialog's other advanced fields. Each
    // caption that ends in a colon is a field label.
    L->AddBuiltin(QStringLiteral("lang_lbledtCommunicationCode"),
                  QStringLiteral("通讯密码:"),
                  QStringLiteral("Communication Code:")); // 98
    L->AddBuiltin(QStringLiteral("lang_lbledtCloudId"),
                  QStringLiteral("云ID:"),
                  QStringLiteral("Cloud ID:")); // 99
    // Another web address stored as a table value; like the about links, the current language
    // decides which of the two is returned.
    L->AddBuiltin(QStringLiteral("lang_CloudUrl"),
                  QStringLiteral("https://cloud.lumport.example/cn/help/"),
                  QStringLiteral("https://cloud.lumport.example/en/help/")); // 100
    // The allowed range and the meaning of zero exist here only as wording, in both columns, and
    // nothing in this table enforces them. If the accepted range changes, both strings need the
    // new numbers.
    L->AddBuiltin(QStringLiteral("lang_Add_RegIDInfo"),
                  QStringLiteral("注释：只用于TCP Client模式，连接即发送注册ID。可结合D2D Server服务器程序，实现虚拟串口与目标ID设备远程数据交互。取值范围：0~65535，0为不开启。"),
                  QStringLiteral("Note: only for TCP Client mode, the connection is sending a registration ID. Can be combined with the D2D Server server, virtual serial port and target ID device remote data exchange.Range: 0~65535, 0 is not open.")); // 101
    // Monitor window texts run from here to lang_Monitor_SysInfo. Their Start, Stop and Close
    // captions are separate from the similar words used in other windows.
    L->AddBuiltin(QStringLiteral("lang_Monitor_Title"),
                  QStringLiteral("数据监控"),
                  QStringLiteral("Data Monitor")); // 102
    L->AddBuiltin(QStringLiteral("lang_Monitor_Start"),
                  QStringLiteral("开始"),
                  QStringLiteral("Start")); // 103
    L->AddBuiltin(QStringLiteral("lang_Monitor_Stop"),
                  QStringLiteral("停止"),
                  QStringLiteral("Stop")); // 104
    L->AddBuiltin(QStringLiteral("lang_Monitor_Clear"),
                  QStringLiteral("清空"),
                  QStringLiteral("Clear")); // 105
    L->AddBuiltin(QStringLiteral("lang_Monitor_Save"),
                  QStringLiteral("保存"),
                  QStringLiteral("Save")); // 106
    L->AddBuiltin(QStringLiteral("lang_Monitor_Close"),
                  QStringLiteral("关闭"),
                  QStringLiteral("Close")); // 107
    L->AddBuiltin(QStringLiteral("lang_Monitor_Length"),
                  QStringLiteral("字节"),
                  QStringLiteral("Length")); // 108
    // The unit is part of the header text itself, so a change of unit has to be made in both
    // columns.
    L->AddBuiltin(QStringLiteral("lang_Monitor_Time"),
                  QStringLiteral("时间(ms)"),
                  QStringLiteral("Time(ms)")); // 109
    // Title for the explanatory text in lang_Monitor_SysInfo three entries below. The two are
    // meant to be shown together.
    L->AddBuiltin(QStringLiteral("lang_Monitor_SysInfoTitle"),
                  QStringLiteral("RFC2217功能字节"),
                  QStringLiteral("RFC2217 function byte")); // 110
    L->AddBuiltin(QStringLiteral("lang_Monitor_ComOpen"),
                  QStringLiteral("串口打开"),
                  QStringLiteral("COM Open")); // 111
    L->AddBuiltin(QStringLiteral("lang_Monitor_ComClose"),
                  QStringLiteral("串口关闭"),
                  QStringLiteral("COM Close")); // 112
    // The embedded quotes are escaped in the literal and name a menu path by its visible wording.
    // If lang_Menu_Options or lang_Menu_RFC2217 is reworded, this hint no longer matches the menu
    // it points to.
    L->AddBuiltin(QStringLiteral("lang_Monitor_SysInfo"),
                  QStringLiteral("同步波特率(类RFC2217)功能字节，实现虚拟串口参数改变硬件也同步改变的效果。仅适用于Corvel-Wirebay系列，需要Wirebay系列固件版本在4.12或更高，Q58系列固件版本再2011或更高。若不支持，请点击\"选项->RFC2217\"取消勾选即可。"),
                  QStringLiteral("Synchronize baudrate(RFC2217 similar) function byte,virtual serial port parameters and hardware synchronization changes.Only applies to Corvel-Wirebay Series Wirebay Series firmware version requires 4.12 or higher, Q58 series firmware version before 2011 or higher.If not support,Please click on \"Options -> RFC2217\" uncheck the box.")); // 113
    // The title joins two phrases with a double space in both columns. That spacing is stored
    // wording, not formatting added by the code.
    L->AddBuiltin(QStringLiteral("lang_Scan_Title"),
                  QStringLiteral("Corvel-Wirebay-M17系列添加虚拟串口  适用于：Corvel-Wirebay-M17系列"),
                  QStringLiteral("Corvel-Wirebay-M17 series add virtual serial port  Compliant:Corvel-Wirebay-M17 series")); // 114
    // Scan window captions begin here. Several repeat wording from earlier entries, such as the
    // search and clear texts, under their own lang_Scan_ keys.
    L->AddBuiltin(QStringLiteral("lang_Scan_ScanDevice"),
                  QStringLiteral("搜索设备"),
                  QStringLiteral("Search Device")); // 115
    L->AddBuiltin(QStringLiteral("lang_Scan_AddVSCOM"),
                  QStringLiteral("连接虚拟串口"),
                  QStringLiteral("Connect Virtual COM")); // 116
    L->AddBuiltin(QStringLiteral("lang_Scan_SetDevice"),
                  QStringLiteral("设置设备"),
                  QStringLiteral("Set Device")); // 117
    L->AddBuiltin(QStringLiteral("lang_Scan_Clear"),
                  QStringLiteral("清空"),
                  QStringLiteral("Clear")); // 118
    L->AddBuiltin(QStringLiteral("lang_Scan_Close"),
                  QStringLiteral("关闭"),
                  QStringLiteral("Close")); // 119
    L->AddBuiltin(QStringLiteral("lang_Scan_DeviceIP"),
                  QStringLiteral("设备IP"),
                  QStringLiteral("Device IP")); // 120
    // Identical in both columns because the abbreviation is not translated. Other MAC entries
    // further down spell it out in Chinese, so the same term need not read the same in every
    // window.
    L->AddBuiltin(QStringLiteral("lang_Scan_MAC"),
                  QStringLiteral("MAC"),
                  QStringLiteral("MAC")); // 121
    L->AddBuiltin(QStringLiteral("lang_Scan_RemoteIP"),
                  QStringLiteral("目标IP"),
                  QStringLiteral("Remote IP")); // 122
    L->AddBuiltin(QStringLiteral("lang_Scan_RemotePort"),
                  QStringLiteral("目标端口"),
                  QStringLiteral("Remote Port")); // 123
    L->AddBuiltin(QStringLiteral("lang_Scan_DevicePort"),
                  QStringLiteral("设备端口"),
                  QStringLiteral("Device Port")); // 124
    L->AddBuiltin(QStringLiteral("lang_Scan_Gateway"),
                  QStringLiteral("网关"),
                  QStringLiteral("Gateway")); // 125
    L->AddBuiltin(QStringLiteral("lang_Scan_NetProtocol"),
                  QStringLiteral("网络协议"),
                  QStringLiteral("Net Protocol")); // 126
    L->AddBuiltin(QStringLiteral("lang_Scan_BaudRate"),
                  QStringLiteral("波特率"),
                  QStringLiteral("BaudRate")); // 127
    L->AddBuiltin(QStringLiteral("lang_Scan_COMParameter"),
                  QStringLiteral("串口参数"),
                  QStringLiteral("COM Parameter")); // 128
    L->AddBuiltin(QStringLiteral("lang_Scan_ID"),
                  QStringLiteral("ID"),
                  QStringLiteral("ID")); // 129
    L->AddBuiltin(QStringLiteral("lang_Scan_SubnetMask"),
                  QStringLiteral("子网掩码"),
                  QStringLiteral("Subnet Mask")); // 130
    L->AddBuiltin(QStringLiteral("lang_Scan_Version"),
                  QStringLiteral("版本"),
                  QStringLiteral("Version")); // 131
    L->AddBuiltin(QStringLiteral("lang_Scan_ConnectVirtualCOM"),
                  QStringLiteral("连接到虚拟串口"),
                  QStringLiteral("Connect to Virtual COM")); // 132
    // The device settings dialog texts start here. Its OK and Cancel captions are separate from
    // the add dialog's, even though the wording is the same.
    L->AddBuiltin(QStringLiteral("lang_ScanSet_Title"),
                  QStringLiteral("设置设备"),
                  QStringLiteral("Set Device")); // 133
    L->AddBuiltin(QStringLiteral("lang_ScanSet_Specail"),
                  QStringLiteral("特殊功能"),
                  QStringLiteral("Specail function")); // 134
    L->AddBuiltin(QStringLiteral("lang_ScanSet_Connect"),
                  QStringLiteral("连接"),
                  QStringLiteral("Connect")); // 135
    L->AddBuiltin(QStringLiteral("lang_ScanSet_Data"),
                  QStringLiteral("数据"),
                  QStringLiteral("Data")); // 136
    L->AddBuiltin(QStringLiteral("lang_ScanSet_HintConnect"),
                  QStringLiteral("连接时发送设备ID"),
                  QStringLiteral("Send device ID when connected")); // 137
    L->AddBuiltin(QStringLiteral("lang_ScanSet_HintData"),
                  QStringLiteral("发送数据时附带设备ID"),
                  QStringLiteral("Send data with device ID")); // 138
    // The retry count here is wording only. Any change to the device behaviour it describes needs
    // both columns updated by hand.
    L->AddBuiltin(QStringLiteral("lang_ScanSet_HintReset"),
                  QStringLiteral("TCP客户端连续30次未连上服务器时，重启模块。"),
                  QStringLiteral("When tcp client did not connect to server 30 times,restart module.")); // 139
    L->AddBuiltin(QStringLiteral("lang_ScanSet_HintLink"),
                  QStringLiteral("用Link引脚指示TCP是否已连接"),
                  QStringLiteral("Pin link to show if tcp has connected or not")); // 140
    // The firmware version named in this hint, and in the next one, is plain text in both columns.
    // Nothing checks it against a real version.
    L->AddBuiltin(QStringLiteral("lang_ScanSet_HintIndex"),
                  QStringLiteral("TCP服务器索引，4.12或以上版本支持此功能"),
                  QStringLiteral("TCP Server index,4.12 or above support this function")); // 141
    L->AddBuiltin(QStringLiteral("lang_ScanSet_HintRFC2217"),
                  QStringLiteral("RFC2217通过网络修改波特率，4.13版本支持此功能"),
                  QStringLiteral("RFC2217 change baudrate in socket,4.13 support this function")); // 142
    L->AddBuiltin(QStringLiteral("lang_ScanSet_OK"),
                  QStringLiteral("确 定"),
                  QStringLiteral("OK")); // 143
    L->AddBuiltin(QStringLiteral("lang_ScanSet_Cancel"),
                  QStringLiteral("取 消"),
                  QStringLiteral("Cancel")); // 144
    // Title of a second scan window. It follows the same two-part pattern as lang_Scan_Title, with
    // a single space in the English version.
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_Title"),
                  QStringLiteral("Corvel-Airbay-X系列添加虚拟串口  适用于：Corvel-Airbay-高性能系列"),
                  QStringLiteral("Corvel-Airbay-X series add virtual serial port Compliant:Corvel-Airbay-High Performance series")); // 145
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_DevIP"),
                  QStringLiteral("设备IP"),
                  QStringLiteral("Device IP")); // 146
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_Name"),
                  QStringLiteral("名称"),
                  QStringLiteral("Name")); // 147
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_NetProtocol"),
                  QStringLiteral("网络协议"),
                  QStringLiteral("Net Protocol")); // 148
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_Mode"),
                  QStringLiteral("模式"),
                  QStringLiteral("Mode")); // 149
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_Port"),
                  QStringLiteral("端口"),
                  QStringLiteral("Port")); // 150
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_ScanDevice"),
                  QStringLiteral("搜索设备"),
                  QStringLiteral("Search Device")); // 151
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_AddVSCOM"),
                  QStringLiteral("连接虚拟串口"),
                  QStringLiteral("Connect Virtual COM")); // 152
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_OpenWeb"),
                  QStringLiteral("打开网页"),
                  QStringLiteral("Open Web")); // 153
    // The Chinese wording is the same as the quit entries above while the English says Close. Each
    // entry's columns are chosen on their own and need not match other entries that share one
    // column.
    L->AddBuiltin(QStringLiteral("lang_AirbayScan_Close"),
                  QStringLiteral("退出"),
                  QStringLiteral("Close")); // 154
    // Hint texts start here. Most are whole sentences ending in punctuation and are shown as
    // message text rather than as labels.
    L->AddBuiltin(QStringLiteral("lang_Hint_PortInUse"),
                  QStringLiteral("端口被占用！"),
                  QStringLiteral("Port is in Use!")); // 155
    // The port number appears as plain text in both columns. If the search port ever changes, this
    // hint must be edited by hand in both.
    L->AddBuiltin(QStringLiteral("lang_Hint_1500PortInUse"),
                  QStringLiteral("搜索设备失败！请重试或检查1500端口是否被占用！"),
                  QStringLiteral("Search device failure! Please try again or check whether the 1500 port occupied!")); // 156
    L->AddBuiltin(QStringLiteral("lang_Hint_InputErr"),
                  QStringLiteral("输入内容有误！"),
                  QStringLiteral("InputError!")); // 157
    L->AddBuiltin(QStringLiteral("lang_Hint_MsgBoxHint"),
                  QStringLiteral("提示"),
                  QStringLiteral("Tips")); // 158
    // The Yes, No and Minimize captions carry ampersand mnemonics in both languages, like the menu
    // titles. Each letter in parentheses becomes the key for that choice.
    L->AddBuiltin(QStringLiteral("lang_Hint_Yes"),
                  QStringLiteral("是(&Y)"),
                  QStringLiteral("Yes(&Y)")); // 159
    L->AddBuiltin(QStringLiteral("lang_Hint_No"),
                  QStringLiteral("否(&N)"),
                  QStringLiteral("No(&N)")); // 160
    L->AddBuiltin(QStringLiteral("lang_Hint_Min"),
                  QStringLiteral("最小化(&M)"),
                  QStringLiteral("Minimize(&M)")); // 161
    L->AddBuiltin(QStringLiteral("lang_Hint_COMDelErr"),
                  QStringLiteral("删除失败！串口正在被使用！"),
                  QStringLiteral("Delete failed! COM is in use!")); // 162
    // The two columns do not carry the same content: the Chinese names more causes than the
    // English. Editing one column leaves the other unchanged.
    L->AddBuiltin(QStringLiteral("lang_Hint_COMAddErr"),
                  QStringLiteral("添加串口失败！存在其他虚拟串口占用本串口或程序驱动丢失，\r请关闭其他虚拟串口软件和防火墙，重新安装程序！"),
                  QStringLiteral("Failed to add COM!The driver is lost, Please reinstall the application!")); // 163
    L->AddBuiltin(QStringLiteral("lang_Hint_IsDelVirtualCOM"),
                  QStringLiteral("确定删除虚拟串口吗？"),
                  QStringLiteral("Do you want to delete the virtual serial port?")); // 164
    L->AddBuiltin(QStringLiteral("lang_Hint_IsDelAllVirtualCOM"),
                  QStringLiteral("确定删除全部虚拟串口吗？"),
                  QStringLiteral("Do you want to delete All the virtual serial port?")); // 165
    L->AddBuiltin(QStringLiteral("lang_Hint_IsQuit"),
                  QStringLiteral("确定退出？"),
                  QStringLiteral("Do you want to quit?")); // 166
    // Title paired with lang_Hint_TrayInfo just below. The two are separate entries, so title and
    // body can be changed on their own.
    L->AddBuiltin(QStringLiteral("lang_Hint_TrayHint"),
                  QStringLiteral("友情提示"),
                  QStringLiteral("Firendly Tips")); // 167
    L->AddBuiltin(QStringLiteral("lang_Hint_TrayInfo"),
                  QStringLiteral("系统隐藏为托盘图标继续为您服务。"),
                  QStringLiteral("System hidden as tray icon to continue to serve you.")); // 168
    // The value starts with a space and has no subject, so it reads as the tail of a sentence
    // whose start the caller puts in front. The escaped quotes name a button by its wording.
    L->AddBuiltin(QStringLiteral("lang_Hint_CoverLocalCOM"),
                  QStringLiteral(" 为计算机真实串口，点击\"YES\"继续并覆盖真实串口。"),
                  QStringLiteral(" is a real serial port, click on \"YES\" will cover it.")); // 169
    // A file name stored per language. A lookup gives the manual's file name for the current
    // language rather than text to display.
    L->AddBuiltin(QStringLiteral("lang_Hint_PDFName"),
                  QStringLiteral("Corvel虚拟串口软件 - 使用手册.pdf"),
                  QStringLiteral("Corvel-Lumport - Users guide.pdf")); // 170
    L->AddBuiltin(QStringLiteral("lang_Hint_PDFNoFound"),
                  QStringLiteral("未找到使用手册，请到软件安装目录下查找。"),
                  QStringLiteral("The Users guide not found, please search to the software installation directory.")); // 171
    L->AddBuiltin(QStringLiteral("lang_Hint_ClickInfo"),
                  QStringLiteral("点击获取更多信息"),
                  QStringLiteral("Click here")); // 172
    L->AddBuiltin(QStringLiteral("lang_Hint_SelectOne"),
                  QStringLiteral("请选择一个虚拟串口！"),
                  QStringLiteral("Please select a virtual serial port!")); // 173
    // The quoted name inside matches the wording of lang_Main_AppTitle. If that entry is reworded,
    // this hint no longer names the program the same way.
    L->AddBuiltin(QStringLiteral("lang_Hint_HideForm"),
                  QStringLiteral("系统转为后台运行，运行\"Corvel-Lumport\"显示管理界面。"),
                  QStringLiteral("Application run in the background,Run \"Corvel-Lumport\" display management interface.")); // 174
    // The range 0 to 1000 appears here and again in lang_Hint_InQryComPktTitle. Both entries, in
    // both columns, state it as text only, so a new limit means editing four strings.
    L->AddBuiltin(QStringLiteral("lang_Hint_ComPktNotInt"),
                  QStringLiteral("请输入0~1000的整数！"),
                  QStringLiteral("Enter 0-1000 integer please!")); // 175
    L->AddBuiltin(QStringLiteral("lang_Hint_InQryComPktTitle"),
                  QStringLiteral("虚拟串口打包时间(0~1000)"),
                  QStringLiteral("Lumport Wait for timeout before transmit(0~1000)")); // 176
    L->AddBuiltin(QStringLiteral("lang_Hint_InQryComPktValue"),
                  QStringLiteral("等待时间(毫秒)："),
                  QStringLiteral("Timeout Value(ms):")); // 177
    // The multi-port configuration window's texts run from here, through menus, list headers,
    // buttons and labels, to its hint messages.
    L->AddBuiltin(QStringLiteral("lang_Q58Main_Title"),
                  QStringLiteral("Corvel-Q58系列多串口设备配置"),
                  QStringLiteral("Corvel-Q58 series multi-port device configuration")); // 178
    // The same mnemonic pattern as lang_Menu_Dev, under a separate key, so this window's device
    // menu can be reworded on its own.
    L->AddBuiltin(QStringLiteral("lang_Q58Menu_Device"),
                  QStringLiteral("设备(&D)"),
                  QStringLiteral("Device(&D)")); // 179
    L->AddBuiltin(QStringLiteral("lang_Q58Menu_SetUDPPort"),
                  QStringLiteral("搜索端口"),
                  QStringLiteral("Search Port")); // 180
    L->AddBuiltin(QStringLiteral("lang_Q58Menu_UsrPaswd"),
                  QStringLiteral("用户名和密码"),
                  QStringLiteral("User Name and Password")); // 181
    L->AddBuiltin(QStringLiteral("lang_Q58Menu_Upgrade"),
                  QStringLiteral("固件升级"),
                  QStringLiteral("Firmware upgrade")); // 182
    L->AddBuiltin(QStringLiteral("lang_Q58Menu_Exit"),
                  QStringLiteral("退出"),
                  QStringLiteral("Exit")); // 183
    L->AddBuiltin(QStringLiteral("lang_Q58Menu_UDPPort"),
                  QStringLiteral("搜索端口号："),
                  QStringLiteral("Search Port:")); // 184
    L->AddBuiltin(QStringLiteral("lang_Q58grp_SearchList"),
                  QStringLiteral("搜索列表"),
                  QStringLiteral("Search List")); // 185
    L->AddBuiltin(QStringLiteral("lang_Q58grp_BaseSave"),
                  QStringLiteral("基本设置"),
                  QStringLiteral("Basic Settings")); // 186
    L->AddBuiltin(QStringLiteral("lang_Q58Lv_DevIP"),
                  QStringLiteral("设备IP"),
                  QStringLiteral("Device IP")); // 187
    L->AddBuiltin(QStringLiteral("lang_Q58Lv_DevName"),
                  QStringLiteral("设备名称"),
                  QStringLiteral("Device Name")); // 188
    L->AddBuiltin(QStringLiteral("lang_Q58Lv_MAC"),
                  QStringLiteral("MAC地址"),
                  QStringLiteral("MAC")); // 189
    L->AddBuiltin(QStringLiteral("lang_Q58Lv_Version"),
                  QStringLiteral("版本"),
                  QStringLiteral("Version")); // 190
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_SearchDev"),
                  QStringLiteral("搜索设备"),
                  QStringLiteral("Search Device")); // 191
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_OpenDev"),
                  QStringLiteral("打开网页"),
                  QStringLiteral("Open Web")); // 192
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_ReadConfig"),
                  QStringLiteral("读取配置"),
                  QStringLiteral("Read Config")); // 193
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_ReadTempConfig"),
                  QStringLiteral("读取临时配置"),
                  QStringLiteral("Read Temp Config")); // 194
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_Reset"),
                  QStringLiteral("重启设备"),
                  QStringLiteral("Restart Device")); // 195
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_SaveConfig"),
                  QStringLiteral("保存配置"),
                  QStringLiteral("Save Config")); // 196
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_Default"),
                  QStringLiteral("恢复出厂设置"),
                  QStringLiteral("Factory Default")); // 197
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_BaseSave"),
                  QStringLiteral("保存基本设置"),
                  QStringLiteral("Save Basic Settings")); // 198
    // Three save buttons for ports numbered 0 to 2. Together with the three port tabs later in
    // this table, these entries fix three ports in the visible wording.
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_SaveCOM0"),
                  QStringLiteral("保存端口0"),
                  QStringLiteral("Save Port 0")); // 199
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_SaveCOM1"),
                  QStringLiteral("保存端口1"),
                  QStringLiteral("Save Port 1")); // 200
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_SaveCOM2"),
                  QStringLiteral("保存端口2"),
                  QStringLiteral("Save Port 2")); // 201
    L->AddBuiltin(QStringLiteral("lang_Q58Btn_AddVSCOM"),
                  QStringLiteral("连接虚拟串口"),
                  QStringLiteral("Connect Virtual COM")); // 202
    // Labels from here to lang_Q58Lbl_PackLen end in a colon in both columns, so each already
    // includes the separator before the field it names.
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_UPNPPort"),
                  QStringLiteral("UPNP端口:"),
                  QStringLiteral("UPNP Port:")); // 203
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_HTTPPort"),
                  QStringLiteral("HTTP端口:"),
                  QStringLiteral("HTTP Port:")); // 204
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_DevID"),
                  QStringLiteral("设备ID:"),
                  QStringLiteral("Device ID:")); // 205
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_DevIDType"),
                  QStringLiteral("ID类型:"),
                  QStringLiteral("ID Type:")); // 206
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_UserName"),
                  QStringLiteral("用户名:"),
                  QStringLiteral("User Name:")); // 207
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_Password"),
                  QStringLiteral("密码:"),
                  QStringLiteral("Password:")); // 208
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_DevName"),
                  QStringLiteral("设备名称:"),
                  QStringLiteral("Device Name:")); // 209
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_MAC"),
                  QStringLiteral("MAC地址:"),
                  QStringLiteral("MAC:")); // 210
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_IPType"),
                  QStringLiteral("IP类型:"),
                  QStringLiteral("IP Type:")); // 211
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_StaticIP"),
                  QStringLiteral("静态IP:"),
                  QStringLiteral("Static IP:")); // 212
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_Gateway"),
                  QStringLiteral("网关:"),
                  QStringLiteral("Gateway:")); // 213
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_SubnetMask"),
                  QStringLiteral("子网掩码:"),
                  QStringLiteral("Subnet Mask:")); // 214
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_Baudrate"),
                  QStringLiteral("波特率:"),
                  QStringLiteral("Baudrate:")); // 215
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_PDS"),
                  QStringLiteral("校验/数据/停止位:"),
                  QStringLiteral("Parity/Data/Stop:")); // 216
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_FlowControl"),
                  QStringLiteral("流控:"),
                  QStringLiteral("Flow Control:")); // 217
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_LocalPort"),
                  QStringLiteral("本地端口:"),
                  QStringLiteral("Local Port:")); // 218
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_RemotePort"),
                  QStringLiteral("远程端口:"),
                  QStringLiteral("Remote Port:")); // 219
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_WorkMode"),
                  QStringLiteral("工作模式:"),
                  QStringLiteral("Work Mode:")); // 220
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_TCPSvrCount"),
                  QStringLiteral("TCP Server连接数:"),
                  QStringLiteral("TCP Server Clients:")); // 221
    // Same text in both columns. The range 1 to 8 is wording only and sits next to the clients
    // label above it.
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_TCPSvrCountInfo"),
                  QStringLiteral("(1~8)"),
                  QStringLiteral("(1~8)")); // 222
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_TCPStyle"),
                  QStringLiteral("TCP方式:"),
                  QStringLiteral("TCP Style:")); // 223
    L->AddBuiltin(QStringLiteral("lang_Lbl_ModbusTCP"),
                  QStringLiteral("ModbusTCP:"),
                  QStringLiteral("ModbusTCP:")); // 224
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_RemoteIP"),
                  QStringLiteral("远程IP:"),
                  QStringLiteral("Remote IP:")); // 225
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_TelnetTimeout"),
                  QStringLiteral("Telnet超时:"),
                  QStringLiteral("Telnet Timeout:")); // 226
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_PackTime"),
                  QStringLiteral("打包时间:"),
                  QStringLiteral("Packing Time:")); // 227
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_PackLen"),
                  QStringLiteral("打包长度:"),
                  QStringLiteral("Packing Length:")); // 228
    // Same wording pair as lang_Menu_RFC2217, under this window's own key.
    L->AddBuiltin(QStringLiteral("lang_Q58Chkbox_RFC22170"),
                  QStringLiteral("同步波特率(类RFC2217)"),
                  QStringLiteral("Synchronize Baudrate(RFC2217)")); // 229
    // Unit suffixes for the timeout, packing time and packing length fields, in the same order as
    // those labels above. Each unit is a separate entry.
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_InfoTimeOut"),
                  QStringLiteral("秒"),
                  QStringLiteral("s")); // 230
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_InfoPackTime"),
                  QStringLiteral("毫秒"),
                  QStringLiteral("ms")); // 231
    L->AddBuiltin(QStringLiteral("lang_Q58Lbl_InfoPackLen"),
                  QStringLiteral("字节"),
                  QStringLiteral("Bytes")); // 232
    // Choices for the IP type list; the transparent and no-ID entries that follow are choices for
    // a different list.
    L->AddBuiltin(QStringLiteral("lang_Q58Cbb_DHCP"),
                  QStringLiteral("动态获取(DHCP)"),
                  QStringLiteral("DHCP")); // 233
    L->AddBuiltin(QStringLiteral("lang_Q58Cbb_StaticIP"),
                  QStringLiteral("静态IP"),
                  QStringLiteral("Static IP")); // 234
    L->AddBuiltin(QStringLiteral("lang_Q58Cbb_Transparent"),
                  QStringLiteral("透明传输"),
                  QStringLiteral("Transparent")); // 235
    L->AddBuiltin(QStringLiteral("lang_Q58Cbb_NoIDDiscard"),
                  QStringLiteral("无ID丢弃"),
                  QStringLiteral("No ID: Discard")); // 236
    L->AddBuiltin(QStringLiteral("lang_Q58Cbb_NoIDBroadcast"),
                  QStringLiteral("无ID广播"),
                  QStringLiteral("No ID: Broadcast")); // 237
    // Tab names for ports 0 to 2, matching the three save buttons above.
    L->AddBuiltin(QStringLiteral("lang_Q58Ts_Port0"),
                  QStringLiteral("端口0"),
                  QStringLiteral("Port 0")); // 238
    L->AddBuiltin(QStringLiteral("lang_Q58Ts_Port1"),
                  QStringLiteral("端口1"),
                  QStringLiteral("Port 1")); // 239
    L->AddBuiltin(QStringLiteral("lang_Q58Ts_Port2"),
                  QStringLiteral("端口2"),
                  QStringLiteral("Port 2")); // 240
    // Login dialog texts. Its OK and Cancel wording repeats the add dialog's under separate keys.
    L->AddBuiltin(QStringLiteral("lang_Q58Log_Title"),
                  QStringLiteral("登录"),
                  QStringLiteral("Login")); // 241
    L->AddBuiltin(QStringLiteral("lang_Q58Log_OK"),
                  QStringLiteral("确 定"),
                  QStringLiteral("OK")); // 242
    L->AddBuiltin(QStringLiteral("lang_Q58Log_Cancel"),
                  QStringLiteral("取 消"),
                  QStringLiteral("Cancel")); // 243
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_Title"),
                  QStringLiteral("固件升级"),
                  QStringLiteral("Firmware Upgrade")); // 244
    // The Chinese group titles here and just below are padded with a space at each end, while the
    // English ones are not. The padding is stored wording.
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_grpClnt"),
                  QStringLiteral(" 目标选择 "),
                  QStringLiteral("Select Client")); // 245
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_grpFileName"),
                  QStringLiteral(" 固件选择 "),
                  QStringLiteral("Select .bin file")); // 246
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_btnProgram"),
                  QStringLiteral("升 级"),
                  QStringLiteral("Program")); // 247
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_btnExit"),
                  QStringLiteral("退 出"),
                  QStringLiteral("Exit")); // 248
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_lblClientIP"),
                  QStringLiteral("目标IP地址："),
                  QStringLiteral("Client IP Address:")); // 249
    L->AddBuiltin(QStringLiteral("lang_Q58Upgrade_lblClientMAC"),
                  QStringLiteral("目标MAC地址："),
                  QStringLiteral("Client MAC Address:")); // 250
    // From here to lang_Q58Hint_UpTimeOut, every value starts with a space in both columns. Those
    // that end in a colon read as labels for something placed after them.
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_DevNum"),
                  QStringLiteral(" 在线设备数："),
                  QStringLiteral(" On-line Device NUM:")); // 251
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_ACK"),
                  QStringLiteral(" 正确执行。"),
                  QStringLiteral(" ACK.")); // 252
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_CheckErr"),
                  QStringLiteral(" 校验错误："),
                  QStringLiteral(" Check Error:")); // 253
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_ReceiveOther"),
                  QStringLiteral(" 接收未知数据："),
                  QStringLiteral(" Receive unknown:")); // 254
    // Both columns keep the leading space of this status group. The Chinese adds a request to
    // enter the details again, which the English does not have.
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_PswdErr"),
                  QStringLiteral(" 用户名密码错误！请重新输入。"),
                  QStringLiteral(" UsrName or Password Error!")); // 255
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_OtherErr"),
                  QStringLiteral(" 其他错误。"),
                  QStringLiteral(" Other Error.")); // 256
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_OverTime"),
                  QStringLiteral(" 接收超时！"),
                  QStringLiteral(" Receive over time.")); // 257
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_Sending"),
                  QStringLiteral(" 数据已发送。"),
                  QStringLiteral(" Data has been sent.")); // 258
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_BeenRead"),
                  QStringLiteral(" 数据读取完毕。"),
                  QStringLiteral(" Data has been read.")); // 259
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_Searching"),
                  QStringLiteral(" 搜索在线设备..."),
                  QStringLiteral(" Search online Device...")); // 260
    // Ends in a colon like lang_Q58Hint_DevNum, so a port number is expected after it. The leading
    // space belongs to the value.
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UDPPortChange"),
                  QStringLiteral(" 搜索端口："),
                  QStringLiteral(" Search Port:")); // 261
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UDPPortInUse"),
                  QStringLiteral(" 端口被占用！"),
                  QStringLiteral(" Port In Use!")); // 262
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_NoTarget"),
                  QStringLiteral(" 请在搜索列表中选择模块。"),
                  QStringLiteral(" Please select the module in the search list.")); // 263
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpSearching"),
                  QStringLiteral(" 搜索可升级设备..."),
                  QStringLiteral(" Searching device...")); // 264
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpReady"),
                  QStringLiteral(" 已搜索到设备，发送升级请求..."),
                  QStringLiteral(" Find Device,Ready to upgrade...")); // 265
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpProgress"),
                  QStringLiteral(" 升级进度..."),
                  QStringLiteral(" Upgrade progress...")); // 266
    // The Chinese and English both tell the user to restore factory defaults after upgrading. That
    // advice lives only in this wording.
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpSuccess"),
                  QStringLiteral(" 升级已完成，请恢复出厂默认。"),
                  QStringLiteral(" Upgrade successful.please restore factory default.")); // 267
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpNoClient"),
                  QStringLiteral(" 未选择升级目标。"),
                  QStringLiteral(" Please Select Client first.")); // 268
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpNoFileName"),
                  QStringLiteral(" 未选择升级文件。"),
                  QStringLiteral(" Please Select .bin file first.")); // 269
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_Upfailed"),
                  QStringLiteral(" 固件升级失败，请联系厂家！"),
                  QStringLiteral(" Upgrade failed!")); // 270
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpTimeOut"),
                  QStringLiteral(" 升级超时！"),
                  QStringLiteral(" Upgrade time out!")); // 271
    // Unlike the status texts above, this value and the two after it have no leading space in
    // either column. The firmware version they name is text only.
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpPleaseUpgrade"),
                  QStringLiteral("本程序支持2002或更高版本，请先升级：设备->固件升级"),
                  QStringLiteral("This program supports version 2002 or higher, please upgrade first:Device->Firmware upgrade")); // 272
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_UpNoSamNetwork"),
                  QStringLiteral("请先设置模块与计算机在同一网段，否则无法升级。"),
                  QStringLiteral("Please set the module and the computer on the same network segment, otherwise unable to upgrade.")); // 273
    L->AddBuiltin(QStringLiteral("lang_Q58Hint_VerIncompatible"),
                  QStringLiteral("本程序不支持2002以下版本配置，请先升级至2002或更高。"),
                  QStringLiteral("This program doesn't support version 2002, please upgrade firmware to 2002 or higher")); // 274
    // Texts for the smart creation window begin here. Its title is longer in Chinese, which adds a
    // description after the name.
    L->AddBuiltin(QStringLiteral("lang_Auto_Title"),
                  QStringLiteral("Smart Lumport - 智能虚拟串口功能"),
                  QStringLiteral("Smart Lumport")); // 275
    L->AddBuiltin(QStringLiteral("lang_Auto_SelectAll"),
                  QStringLiteral("全选"),
                  QStringLiteral("Select All")); // 276
    // The port number is written into both columns as plain text, like the search port in
    // lang_Hint_1500PortInUse.
    L->AddBuiltin(QStringLiteral("lang_Auto_PortInuses"),
                  QStringLiteral("搜索端口1901被占用！"),
                  QStringLiteral("Search port 1901 is occupied!")); // 277
    // Progress lines from here mostly start with a space in both columns; the few exceptions are
    // noted where they occur.
    L->AddBuiltin(QStringLiteral("lang_Auto_SearchingWIFI"),
                  QStringLiteral(" 正在搜索Corvel-WIFI系列产品..."),
                  QStringLiteral(" Searching Corvel-WIFI products...")); // 278
    L->AddBuiltin(QStringLiteral("lang_Auto_SearchingQ58"),
                  QStringLiteral(" 正在搜索Corvel-Q58系列产品..."),
                  QStringLiteral(" Searching Corvel-Q58 products...")); // 279
    L->AddBuiltin(QStringLiteral("lang_Auto_SearchingM17"),
                  QStringLiteral(" 正在搜索Corvel-M17系列产品..."),
                  QStringLiteral(" Searching Corvel-M17 products...")); // 280
    L->AddBuiltin(QStringLiteral("lang_Auto_ReadStart"),
                  QStringLiteral(" 搜索完毕，读取设备参数..."),
                  QStringLiteral(" Search finished...")); // 281
    // The escaped quotes name the next-step button by its wording, which matches lang_AutoBtn_Next
    // further down. Rewording that button means editing this hint as well.
    L->AddBuiltin(QStringLiteral("lang_Auto_ReadEnd"),
                  QStringLiteral(" 点击\"下一步\"，对勾选设备或端口进行配置并创建对应虚拟串口。"),
                  QStringLiteral(" Click \"next\",config the mark the device and create virtual serial ports.")); // 282
    L->AddBuiltin(QStringLiteral("lang_Auto_NoDevice"),
                  QStringLiteral(" 未搜索到设备！"),
                  QStringLiteral(" Found no device!")); // 283
    // Ends in an arrow, so it reads as a prefix with something placed after it. lang_Auto_Exist at
    // the end uses the same form without the leading space.
    L->AddBuiltin(QStringLiteral("lang_Auto_AddSuccess"),
                  QStringLiteral(" 成功->"),
                  QStringLiteral(" Success->")); // 284
    L->AddBuiltin(QStringLiteral("lang_Auto_AddFailed"),
                  QStringLiteral(" 失败！"),
                  QStringLiteral(" Failed!")); // 285
    // No leading space in either column, unlike its neighbours. Each entry's spacing is kept
    // exactly as written.
    L->AddBuiltin(QStringLiteral("lang_Auto_Q58Err"),
                  QStringLiteral("请更新固件！"),
                  QStringLiteral("update firmware!")); // 286
    L->AddBuiltin(QStringLiteral("lang_Auto_Creating"),
                  QStringLiteral(" 正在对勾选设备创建对应虚拟串口..."),
                  QStringLiteral(" Create the mark device corresponding virtual serial port...")); // 287
    // The Chinese starts with a space but the English does not. The two columns of one entry are
    // independent strings, and nothing here keeps such details in step.
    L->AddBuiltin(QStringLiteral("lang_Auto_CreatEnd"),
                  QStringLiteral(" 虚拟串口创建完毕。"),
                  QStringLiteral("Virtual serial port has been created.")); // 288
    L->AddBuiltin(QStringLiteral("lang_Auto_SearchReadWIFI"),
                  QStringLiteral(" 读取参数..."),
                  QStringLiteral(" Read...")); // 289
    L->AddBuiltin(QStringLiteral("lang_Auto_SearchReadWIFIInfo"),
                  QStringLiteral(" 正在读取Corvel-WIFI系列参数..."),
                  QStringLiteral(" Reading Corvel-WIFI...")); // 290
    L->AddBuiltin(QStringLiteral("lang_Auto_SearchReadFailed"),
                  QStringLiteral(" 读取失败或不可用！"),
                  QStringLiteral(" Failed to read or not available!")); // 291
    // Column headers for the device list. As with the other list groups, each header has its own
    // key even where the wording repeats elsewhere.
    L->AddBuiltin(QStringLiteral("lang_AutoLv_Num"),
                  QStringLiteral("序号"),
                  QStringLiteral("No.")); // 292
    L->AddBuiltin(QStringLiteral("lang_AutoLv_Type"),
                  QStringLiteral("类型"),
                  QStringLiteral("Type")); // 293
    L->AddBuiltin(QStringLiteral("lang_AutoLv_IP"),
                  QStringLiteral("IP地址"),
                  QStringLiteral("IP")); // 294
    L->AddBuiltin(QStringLiteral("lang_AutoLv_MAC"),
                  QStringLiteral("MAC地址"),
                  QStringLiteral("MAC")); // 295
    L->AddBuiltin(QStringLiteral("lang_AutoLv_Name"),
                  QStringLiteral("名称"),
                  QStringLiteral("Name")); // 296
    L->AddBuiltin(QStringLiteral("lang_AutoLv_State"),
                  QStringLiteral("状态"),
                  QStringLiteral("State")); // 297
    // Rescan, Next and Finish are the window's buttons. Next is the button named by wording inside
    // lang_Auto_ReadEnd.
    L->AddBuiltin(QStringLiteral("lang_AutoBtn_Rescan"),
                  QStringLiteral("重新搜索"),
                  QStringLiteral("Rescan")); // 298
    L->AddBuiltin(QStringLiteral("lang_AutoBtn_Next"),
                  QStringLiteral("下一步"),
                  QStringLiteral("Next")); // 299
    L->AddBuiltin(QStringLiteral("lang_AutoBtn_Finish"),
                  QStringLiteral("完成"),
                  QStringLiteral("Finish")); // 300
    // The last registration, number 301. An entry added after it goes to the end of the built-in
    // search order and becomes the final line of a newly written lang.txt.
    L->AddBuiltin(QStringLiteral("lang_Auto_Exist"),
                  QStringLiteral("已存在->"),
                  QStringLiteral("Exist->")); // 301

}

// The tables of the event job strings: events with their default joblists,
// job functions, their parameters, syslog levels, repeat types and the e-mail
// option groups. Japanese texts are kept once, in UTF-8; the EUC-JP build of
// this file converts them when it is compiled.
#include "setup/eventjobs.h"

// No., English name, Japanese name, English default joblist, Japanese default joblist.
constexpr EventRow eventlist[kEventCount] = {
    {0, "UPS Alarm - Powerfail has occurred !", "UPSアラーム - 商用電源異常発生 !", R"(MESSAGEID("local",601)O;MESSAGEID("local",600)P60;LOGMSG("UPS-Status:Backup running")O;EVENTLOG("Warning",100,"UPS: Powerfail detected")O;)", R"(MESSAGEID("local",601)O;MESSAGEID("local",600)P60;LOGMSG("UPS状態：バックアップ中")O;EVENTLOG("warning",100,"UPS状態：バックアップ中")O;)"},
    {1, "UPS Power has been restored", "商用電源復旧", R"(MESSAGEID("local",602)O;LOGMSG("UPS Power restored - Shutdown canceled")O;EVENTLOG("Information",100,"UPS: Power restored")O;)", R"(MESSAGEID("local",602)O;LOGMSG("通常運転")O;EVENTLOG("information",100,"UPS状態：通常運転")O;)"},
    {2, "UPS/System shutdown imminent ...", "シャットダウン処理開始", R"(MESSAGEID("local",603)O;LOGMSG("shutdown imminent #SHUTDOWNTIME #RESTORETIME")O;EVENTLOG("Warning",100,"shutdown imminent #SHUTDOWNTIME #RESTORETIME")O;SHUTDOWN("default")O;)", R"(MESSAGEID("local",603)O;LOGMSG("シャットダウン処理開始 #SHUTDOWNTIME #RESTORETIME")O;EVENTLOG("warning",100,"シャットダウン処理開始 #SHUTDOWNTIME #RESTORETIME")O;SHUTDOWN("default")O;)"},
    {3, "PELMAK has started sucessfully", "UPS管理プログラム開始", R"(LOGMSG("Connected to UPS.")O;)", R"(LOGMSG("UPS管理プログラム開始")O;)"},
    {4, "UPS RS-232 Communication lost", "UPSとの通信切断", R"(MESSAGEID("local",604)O;LOGMSG("Disconnected from UPS")O;EVENTLOG("Warning",100,"Serial communication lost")O;)", R"(MESSAGEID("local",604)O;LOGMSG("UPSとの通信切断")O;EVENTLOG("warning",100,"UPS状態：UPSとの通信切断")O;)"},
    {5, "UPS RS-232 Communication restored", "UPSとの通信復旧", R"(MESSAGEID("local",605)O;LOGMSG("Connected to UPS")O;EVENTLOG("information",100,"Serial communication established")O;)", R"(MESSAGEID("local",605)O;LOGMSG("UPSとの通信復旧")O;EVENTLOG("information",100,"UPS状態：UPSとの通信復旧")O;)"},
    {6, "UPS in sleep mode", "UPS停止中", R"(MESSAGE("local","UPS in sleep mode")O;LOGMSG("UPS-Status:Sleep mode")O;EVENTLOG("information",100,"UPS in sleep mode")O;)", R"(MESSAGE("local","UPS停止中")O;LOGMSG("UPS状態：停止中")O;EVENTLOG("information",100,"UPS状態：停止中")O;)"},
    {7, "Battery low", "バッテリ電圧低下", R"(MESSAGEID("local",610)O;LOGMSG("UPS-Status:Battery low")O;EVENTLOG("Warning",100,"UPS: battery low condition")O;)", R"(MESSAGEID("local",610)O;LOGMSG("UPS状態：バッテリ電圧低下")O;EVENTLOG("warning",100,"UPS状態：バッテリ電圧低下")O;)"},
    {8, "Shutdown delay", "シャットダウンディレイ中", R"(MESSAGE("local","UPS Status: Shutdown delay")O;LOGMSG("UPS-Status:Shutdown delay")O;EVENTLOG("warning",100,"Shutdown delay")O;)", R"(MESSAGE("local","UPS状態：シャットダウンディレイ中")O;LOGMSG("UPS状態：シャットダウンディレイ中")O;EVENTLOG("warning",100,"UPS状態：シャットダウンディレイ中")O;)"},
    {9, "Overload", "過負荷", R"(MESSAGEID("local",607)P30;LOGMSG("UPS-Status:Overload")P30;EVENTLOG("warning",100,"UPS: Overload")O;)", R"(MESSAGEID("local",607)P30;LOGMSG("UPS状態：過負荷")P30;EVENTLOG("warning",100,"UPS状態：過負荷")O;)"},
    {10, "Input failure at UPS start", "起動時入力異常", R"(MESSAGE("local","Input failure at UPS start")O;LOGMSG("UPS-Status:Input failure at start")O;EVENTLOG("warning",100,"UPS: Input failure at start")O;)", R"(MESSAGE("local","起動時入力異常")O;LOGMSG("UPS状態：起動時入力異常")O;EVENTLOG("warning",100,"UPS状態：起動時入力異常")O;)"},
    {11, "Battery test", "バッテリテスト", R"(MESSAGE("local","Battery test")O;LOGMSG("UPS-Status:Battery test")O;EVENTLOG("information",100,"UPS: Battery test")O;)", R"(MESSAGE("local","バッテリテスト")O;LOGMSG("UPSコマンド：バッテリテスト")O;EVENTLOG("information",100,"UPSコマンド：バッテリテスト")O;)"},
    {12, "Thermal failure", "温度異常", R"(MESSAGE("local","Thermal failure")O;LOGMSG("UPS-Status:Thermal failure")O;EVENTLOG("warning",100,"UPS: Thermal failure")O;)", R"(MESSAGE("local","温度異常")O;LOGMSG("UPS状態：温度異常")O;EVENTLOG("warning",100,"UPS状態：温度異常")O;)"},
    {13, "Output voltage failure", "出力電圧異常", R"(MESSAGE("local","Output voltage failure")O;LOGMSG("UPS-Status:Output voltage failure")O;EVENTLOG("warning",100,"UPS: Output voltage failure")O;)", R"(MESSAGE("local","出力電圧異常")O;LOGMSG("UPS状態：出力電圧異常")O;EVENTLOG("warning",100,"UPS状態：出力電圧異常")O;)"},
    {14, "Charge voltage failure", "DC電圧異常", R"(MESSAGE("local","Charge voltage failure")O;LOGMSG("UPS-Status:Charge voltage failure")O;EVENTLOG("warning",100,"Charge voltage failure")O;)", R"(MESSAGE("local","DC電圧異常")O;LOGMSG("UPS状態：DC電圧異常")O;EVENTLOG("warning",100,"UPS状態：DC電圧異常")O;)"},
    {15, "DC voltage failure", "中間電圧異常", R"(MESSAGE("local","DC voltage failure")O;LOGMSG("UPS-Status:DC voltage failure")O;EVENTLOG("warning",100,"UPS: DC voltage failure")O;)", R"(MESSAGE("local","中間電圧異常")O;LOGMSG("UPS状態：中間電圧異常")O;EVENTLOG("warning",100,"UPS状態：中間電圧異常")O;)"},
    {16, "Chilled fan failure", "冷却ファン異常", R"(MESSAGE("local","Chilled fan failure")O;LOGMSG("UPS-Status:Chilled fan failure")O;EVENTLOG("warning",100,"UPS: Chilled fan failure")O;)", R"(MESSAGE("local","冷却ファン異常")O;LOGMSG("UPS状態：冷却ファン異常")O;EVENTLOG("warning",100,"UPS状態：冷却ファン異常")O;)"},
    {17, "Battery test NG", "バッテリテスト異常", R"(MESSAGE("local","Battery test NG")O;LOGMSG("UPS-Status:Battery test NG")O;EVENTLOG("warning",100,"UPS: Battery test NG")O;)", R"(MESSAGE("local","バッテリテスト異常")O;LOGMSG("UPS状態：バッテリテスト異常")O;EVENTLOG("warning",100,"UPS状態：バッテリテスト異常")O;)"},
    {18, "Powerfail and Battery low", "バックアップ中バッテリ電圧低下発生", R"(MESSAGEID("local",611)O;LOGMSG("UPS-Status:Powerfail and Battery low")O;EVENTLOG("warning",100,"UPS: Powerfail and Battery low")O;)", R"(MESSAGE("local","緊急シャットダウン")O;LOGMSG("バックアップ中バッテリ電圧低下")O;EVENTLOG("warning",100,"UPS状態：バックアップ中バッテリ電圧低下")O;SHUTDOWN("default")T15;)"},
    {19, "Battery test OK", "バッテリテスト正常", R"(LOGMSG("UPS-Status:Battery test OK")O;EVENTLOG("warning",100,"UPS: Battery test OK")O;)", R"(LOGMSG("UPS結果：バッテリテスト 正常")O;EVENTLOG("information",100,"UPSコマンド：バッテリテスト 正常")O;)"},
    {20, "Shutdown with the scheduler", "スケジューラによるシャットダウン", R"(MESSAGE("local","shutdown start after 5 minutes")OX5;MESSAGE("local","shutdown start")OX0;)", R"(MESSAGE("local","５分後にスケジューラによってシャットダウンを行います")OX5;MESSAGE("local","スケジューラによってシャットダウンを行います")OX0;)"},
    {21, "Bypass mode", "バイパス運転中", R"(MESSAGEID("local",611)O;LOGMSG("UPS status: bypass mode")O;EVENTLOG("warning",100,"UPS status: bypass mode")O;)", R"(MESSAGEID("local",611)O;LOGMSG("UPS状態：バイパス運転中")O;EVENTLOG("warning",100,"UPS状態：バイパス運転中")O;)"},
    {22, "Temp Caution", "周囲温度注意", R"(MESSAGE("local","Temp Caution")O;LOGMSG("UPS Temp Caution")O;EVENTLOG("warning",100,"UPS Temp Caution")O;)", R"(MESSAGE("local","周囲温度注意")O;LOGMSG("UPS状態：周囲温度注意")O;EVENTLOG("warning",100,"UPS状態：周囲温度注意")O;)"},
    {23, "Temp Warning", "周囲温度警告", R"(MESSAGE("local","Temp Warning")O;LOGMSG("UPS Temp Warning")O;EVENTLOG("warning",100,"UPS Temp Warning")O;)", R"(MESSAGE("local","周囲温度警告")O;LOGMSG("UPS状態：周囲温度警告")O;EVENTLOG("warning",100,"UPS状態：周囲温度警告")O;)"},
    {24, "Battery Life Warning", "バッテリ寿命", R"(MESSAGE("local","Battery Life Warning")O;LOGMSG("UPS Battery Life Warning")O;EVENTLOG("warning",100,"UPS Battery Life Warning")O;)", R"(MESSAGE("local","バッテリ寿命")O;LOGMSG("UPS状態：バッテリ寿命")O;EVENTLOG("warning",100,"UPS状態：バッテリ寿命")O;)"},
};

// head|short description|long description|display format|parameter count
constexpr LangText func_list[kFuncCount] = {
    {"SHUTDOWN|Send a Shutdown UPS Signal|This will send a Shutdown signal to UPS timer, executed with delay.|Shutdown System/ UPS in #1 sec.|1", "SHUTDOWN|UPS装置停止|指定時間後に、UPSタイマーにシャットダウン信号を送信します。|#1 秒後にシステムとUPSをシャットダウンします。|1"},
    {"MESSAGE|Send Messagebox with text|Send text to specified network user|Message to #1|2", "MESSAGE|テキスト指定によるメッセージボックス表示|ネットワーク上の指定したコンピュータにメッセージを送信します。|#1 にメッセージを送信します。|2"},
    {R"(EXECUTE("send")|Send NOTIX signal to remote client|Send NOTIX shutdown signal to remote client #1|Send a NOTIX signal to #1|2)", R"(EXECUTE("send")|リモートコンソールコマンド実行|リモートクライアントにNOTIX信号を送信します。|#1 にNOTIX信号を送信します。|2)"},
    {R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t")|send eMail|send eMail|send eMail to #1|6)", R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t")|電子メール送信|電子メールを送信します。|#1 にメッセージを送信します。|6)"},
    {R"(EXECUTE("alarm.bat")|Start Alarm Beeper with Messagebox|Starts Alarmbeeper and sends a messagebox to local computer| #1|1)", R"(EXECUTE("alarm.bat")|ビープ音付きメッセージボックス表示|ローカルコンピュータに、ブザー音とメッセージを送信します。| #1|1)"},
    {"EXECUTE|Execute Program|Execute a Program or Batch-File on this computer|#1|2", "EXECUTE|プログラム実行|ローカルコンピュータ上のプログラムまたはバッチファイルを実行します。|#1|2"},
    {"LOGMSG|Write to Log-File|Write Text to your PELMAK Log-File|Log Event|1", "LOGMSG|ログ記録|指定したファイルにログを記録します。|イベント　ログ|1"},
    {"MESSAGEID|Send default message IDs from file messages.dat|Sends default messages out of file messages.dat to specified users|Sends the messageid #2|2", "MESSAGEID|ID番号指定によるメッセージボックス表示|指定したコンピュータにID番号で指定されたメッセージを送信します。|#2 のメッセージを送信します。|2"},
    {"EVENTLOG|Write to Syslog|Write messages to syslog service| #1|3", "EVENTLOG|Syslogに記録|システムのログに記録します| #1|3"},
};

// name|value type|prompt|example[|further help lines]; kFuncParSlots rows per function.
constexpr LangText funcpar_list[kFuncCount * kFuncParSlots] = {
    // 0 SHUTDOWN
    {"DELAY|STRING|Enter Delay for shutdown|Example: 300 to shutdown UPS 300 sec. after shutdown process has begun", "ディレイ|STRING|サーバのシャットダウン開始から、|UPSがシャットダウンするまでの時間を秒単位で指定します。|例: シャットダウン処理が開始から、300秒経ってから|UPSをシャットダウンしたい場合には、300と設定します。"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 1 MESSAGE
    {R"(USER|STRING|Enter username of recipient, eg."username", or|"*", "/domain:*" or "local".)", R"(ユーザ|STRING|メッセージの送信先を指定します。|例:"local"の場合、サーバのみにメッセージを送信します。)"},
    {"TEXT|STRING|Enter the text to be sent|Example: General Fault on UPS xxx", "テキスト|STRING|送信するメッセージの内容を記述します。|例: UPSxxxで一般例外が発生。"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 2 EXECUTE("send")
    {"ADDRESS|STRING|Enter the NOTIX client IP adress or hostname you want to send the signal|Example: 192.0.2.10 or notixhost| If you want to send several NOTIX calls, add another EVENT Job to the list.", "アドレス|STRING|NOTIXクライアントのIPアドレス、またはホスト名を指定します。|例: 192.0.2.10 または <hostname>|複数のクライアントに送信する場合には、各クライアント向けのJOBを作成し、|EVENT JOBに追加します。"},
    {"PORT|STRING|Enter portadress of NOTIX client - use 6003 for default.|Example: 6003 or the port adress your NOTIX remote client is listening.", "ポートNo.|STRING|NOTIXクライアントのポート番号を指定します。|デフォルトは6003です。|例: 6003 または、NOTIXクライアントに問合せるポート番号"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 3 EXECUTEH (e-mail)
    {"ADDRESS|STRING|Enter the eMailadress of the recipient of the message|Example: admin@example.com", "アドレス|STRING|送信先のE-Mailアドレスを指定します。|例: admin@example.com"},
    {"TEXT|STRING|Enter the text to be sent|Example: General Fault on UPS xxx", "テキスト|STRING|送信するメッセージの内容を記述します。|例: UPSxxxで一般例外が発生。"},
    {"DLOG|STRING|Attach data log?| ", "DLOG|STRING|<ENTER>を押して[yes]/[no]を選択してください。 | 設定を有効にするとデータログがメール送信の時に添付されます。| "},
    {"TLOG|STRING|Attach text log?| ", "TLOG|STRING|<ENTER>を押して[yes]/[no]を選択してください。 | 設定を有効にするとイベントログがメール送信時に添付されます。| "},
    {"TREC|STRING|Attach trouble record?| ", "TREC|STRING|<ENTER>を押して[yes]/[no]を選択してください。 | 設定を有効にすると故障履歴がメール送信時に添付されます。| "},
    {"OINF|STRING|Attach operation info record?| ", "OINF|STRING|<ENTER>を押して[yes]/[no]を選択してください。 | 設定を有効にすると運転履歴がメール送信時に添付されます。| "},
    {"", ""},
    // 4 EXECUTE("alarm.bat")
    {R"(TEXT|STRING|Enter Text to display in the messagebox of the Beeper|Eg. "UPS Alarm detected !")", R"(テキスト|STRING|ブザー音とともに表示されるメッセージの内容を記述します。|例: "UPS Alarmを検出した!")"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 5 EXECUTE
    {"PROGRAM|STRING|Enter the Program with full Path|Example: /usr/ups/notix.exe", "PROGRAM|STRING|実行させるプログラムをパスで指定します。|例: /usr/ups/notix.exe"},
    {R"(PARAMETER|STRING|Enter the argument for this EXE|Example: -s" "-a" "192.0.2.10")", R"(PARAMETER|STRING|実行プログラムにパラメータが必要な場合には、ここで指定します。|例: "-s" "-a" "192.0.2.10")"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 6 LOGMSG
    {"TEXT|STRING|Enter the text to be logged to your logfile.txt|Example: PELMAK has detected Battery low!", "テキスト|STRING|ログファイルに書き込む内容を記述します。|例: PELMAKがBattery lowを検出した!"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 7 MESSAGEID
    {R"(USER|STRING|Enter username of recipient, eg."username", or | use "*" for all users on this computer, "local" for local computer only.)", R"(ユーザ|STRING|メッセージの送信先を指定します。|"local"の場合、サーバのみにメッセージを送信します。)"},
    {"ID|ULONG|Enter the textnumber to be sent|Example: 601 = Use Powerfail default message out of message.dat file.", "ID番号|ULONG|送信メッセージの内容をID番号で指定します。|指定可能なIDは、ユーザーズ・ガイドを参照下さい。|例: 601 = 電源停止が発生すると、設定されたデフォルトの|メッセージを使用します。"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    // 8 EVENTLOG
    {"TYPE|STRING|Enter the priority for this syslog message.|Example:information, warning,  error.", "種類|STRING|イベントログに記録する種類を指定します。| "},
    {"EVENT ID|LONG|Enter the event EVENTVIEWER ID number.|Use event IDs from 100 to 200 only. ", "イベントID|LONG|イベントログに記録するイベントIDを指定します。|イベントIDは、100から200までを指定して下さい。"},
    {"TEXT|STRING|Enter the text for this syslog message.| ", "テキスト|STRING|syslogに書き込むメッセージの内容を記述します。|例: UPSxxxで過負荷が発生。"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
};

// level, alias
constexpr SyslogRow syslog_list[kSyslogCount] = {
    {"emergency", ""},
    {"alert", ""},
    {"critical", ""},
    {"error", "error"},
    {"warning", "warning"},
    {"notice", "success"},
    {"information", "information"},
};

// code, English label, Japanese label, takes a time, help
constexpr RepeatRow repeat_list[kRepeatCount] = {
    {'O', "Once     ", "発生時   ", false, "Once: Execute only once, no repeat"},
    {'A', "Always   ", "発生中   ", false, "Always: Execute every time we read the event again (every CHECKRATE)"},
    {'P', "Periodic ", "発生中X毎", true, "Periodic: Execute every x seconds"},
    {'T', "Timed    ", "発生後X  ", true, "Timed: Execute only if event is still present after delay of x seconds"},
    {'R', "Repeated ", "発生後X毎", true, "Repeated: Execute only if event is still present after delay|of x seconds, repeated after x seconds"},
};

// English and Japanese label of the repeat type offered for the scheduler event. The editor shows
// that event's repeat time in minutes, not in the seconds of repeat_list, and opens no repeat list
// for it.
constexpr LangText repeat_do_before = {"Do before", "実行X分前"};
// English help of the scheduler event's repeat-type field, shown instead of the help lines of
// every repeat_list row; events_cfg pairs it with the Japanese kDoBeforeHelpJa.
constexpr std::string_view repeat_do_before_help = "Execute this job before the scheduled event";

// parameter, group text when switched on
constexpr EmailGroup email_groups[kEmailGroups] = {
    {"", R"(#USEEMAILSIGNF?,"-sig","#EMAILSIGNF")"},
    {"DLOG", R"(#USEDATAEX?,"-attach","#LOGFILEBINEX")"},
    {"TLOG", R"(#USETEXT?,"-attach","#LOGFILETXT")"},
    {"TREC", R"(@KUPSFUNC("trouble.dat","Trouble records",2013,"")?,"-attach","trouble.dat")"},
    {"OINF", R"(@KUPSFUNC("opinfo.dat","Operating records",2012,"")?,"-attach","opinfo.dat")"},
};

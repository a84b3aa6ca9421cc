// Reference texts of the event table, written in UTF-8 (u8 literals stay
// UTF-8 in every build), for checking both builds of the tables byte for byte.
#pragma once

// Holds the expected event table as 25 constant rows, one per event number. Each row pairs an
// English and a Japanese event name with an English and a Japanese default joblist. The joblists
// are raw u8 literals, so their inner quotes and parentheses need no escapes. The rows are
// constexpr and point only to string literals with static storage, so the array needs no
// construction at run time. Because the comparison is byte for byte, a difference such as
// "Warning" against "warning" counts as a mismatch.
struct RefEvent {
  // Event number; each row's no equals its index, 0 through 24, so kRefEvents[n] is event n, and
  // comparing no against the index would reveal a shifted or missing row.
  int no;
  // English event name exactly as it must appear, including its spacing and punctuation; event 0
  // ends with " !" and event 2 with " ...", and those characters are part of what must match.
  const char8_t* name_en;
  // Japanese event name in UTF-8; char8_t is a type distinct from char, so comparing it with a
  // char string from a build needs a cast, and a build whose tables use another character set must
  // convert before bytes can be compared.
  const char8_t* name_ja;
  // English default joblist: entries of the form NAME(arguments) followed by a suffix and a
  // semicolon, with every list ending in a semicolon. Event 3 has one entry, while event 2 has
  // four, the last being SHUTDOWN("default"). Letter case inside the arguments varies between
  // rows, for example "Warning" in event 0 and "warning" in event 8.
  const char8_t* jobs_en;
  // Japanese default joblist, checked on its own rather than as a translation of jobs_en, because
  // the two differ in content. For event 18 it uses MESSAGE where the English uses MESSAGEID and
  // adds SHUTDOWN("default")T15. For event 19 its EVENTLOG level is "information" where the
  // English has "warning". The Japanese rows write "warning" in lower case throughout.
  const char8_t* jobs_ja;
};

// No., English name, Japanese name, English default joblist, Japanese default joblist.
inline constexpr RefEvent kRefEvents[25] = {
    {0, u8"UPS Alarm - Powerfail has occurred !", u8"UPSアラーム - 商用電源異常発生 !", u8R"(MESSAGEID("local",601)O;MESSAGEID("local",600)P60;LOGMSG("UPS-Status:Backup running")O;EVENTLOG("Warning",100,"UPS: Powerfail detected")O;)", u8R"(MESSAGEID("local",601)O;MESSAGEID("local",600)P60;LOGMSG("UPS状態：バックアップ中")O;EVENTLOG("warning",100,"UPS状態：バックアップ中")O;)"},
    {1, u8"UPS Power has been restored", u8"商用電源復旧", u8R"(MESSAGEID("local",602)O;LOGMSG("UPS Power restored - Shutdown canceled")O;EVENTLOG("Information",100,"UPS: Power restored")O;)", u8R"(MESSAGEID("local",602)O;LOGMSG("通常運転")O;EVENTLOG("information",100,"UPS状態：通常運転")O;)"},
    {2, u8"UPS/System shutdown imminent ...", u8"シャットダウン処理開始", u8R"(MESSAGEID("local",603)O;LOGMSG("shutdown imminent #SHUTDOWNTIME #RESTORETIME")O;EVENTLOG("Warning",100,"shutdown imminent #SHUTDOWNTIME #RESTORETIME")O;SHUTDOWN("default")O;)", u8R"(MESSAGEID("local",603)O;LOGMSG("シャットダウン処理開始 #SHUTDOWNTIME #RESTORETIME")O;EVENTLOG("warning",100,"シャットダウン処理開始 #SHUTDOWNTIME #RESTORETIME")O;SHUTDOWN("default")O;)"},
    {3, u8"PELMAK has started sucessfully", u8"UPS管理プログラム開始", u8R"(LOGMSG("Connected to UPS.")O;)", u8R"(LOGMSG("UPS管理プログラム開始")O;)"},
    {4, u8"UPS RS-232 Communication lost", u8"UPSとの通信切断", u8R"(MESSAGEID("local",604)O;LOGMSG("Disconnected from UPS")O;EVENTLOG("Warning",100,"Serial communication lost")O;)", u8R"(MESSAGEID("local",604)O;LOGMSG("UPSとの通信切断")O;EVENTLOG("warning",100,"UPS状態：UPSとの通信切断")O;)"},
    {5, u8"UPS RS-232 Communication restored", u8"UPSとの通信復旧", u8R"(MESSAGEID("local",605)O;LOGMSG("Connected to UPS")O;EVENTLOG("information",100,"Serial communication established")O;)", u8R"(MESSAGEID("local",605)O;LOGMSG("UPSとの通信復旧")O;EVENTLOG("information",100,"UPS状態：UPSとの通信復旧")O;)"},
    {6, u8"UPS in sleep mode", u8"UPS停止中", u8R"(MESSAGE("local","UPS in sleep mode")O;LOGMSG("UPS-Status:Sleep mode")O;EVENTLOG("information",100,"UPS in sleep mode")O;)", u8R"(MESSAGE("local","UPS停止中")O;LOGMSG("UPS状態：停止中")O;EVENTLOG("information",100,"UPS状態：停止中")O;)"},
    {7, u8"Battery low", u8"バッテリ電圧低下", u8R"(MESSAGEID("local",610)O;LOGMSG("UPS-Status:Battery low")O;EVENTLOG("Warning",100,"UPS: battery low condition")O;)", u8R"(MESSAGEID("local",610)O;LOGMSG("UPS状態：バッテリ電圧低下")O;EVENTLOG("warning",100,"UPS状態：バッテリ電圧低下")O;)"},
    {8, u8"Shutdown delay", u8"シャットダウンディレイ中", u8R"(MESSAGE("local","UPS Status: Shutdown delay")O;LOGMSG("UPS-Status:Shutdown delay")O;EVENTLOG("warning",100,"Shutdown delay")O;)", u8R"(MESSAGE("local","UPS状態：シャットダウンディレイ中")O;LOGMSG("UPS状態：シャットダウンディレイ中")O;EVENTLOG("warning",100,"UPS状態：シャットダウンディレイ中")O;)"},
    {9, u8"Overload", u8"過負荷", u8R"(MESSAGEID("local",607)P30;LOGMSG("UPS-Status:Overload")P30;EVENTLOG("warning",100,"UPS: Overload")O;)", u8R"(MESSAGEID("local",607)P30;LOGMSG("UPS状態：過負荷")P30;EVENTLOG("warning",100,"UPS状態：過負荷")O;)"},
    {10, u8"Input failure at UPS start", u8"起動時入力異常", u8R"(MESSAGE("local","Input failure at UPS start")O;LOGMSG("UPS-Status:Input failure at start")O;EVENTLOG("warning",100,"UPS: Input failure at start")O;)", u8R"(MESSAGE("local","起動時入力異常")O;LOGMSG("UPS状態：起動時入力異常")O;EVENTLOG("warning",100,"UPS状態：起動時入力異常")O;)"},
    {11, u8"Battery test", u8"バッテリテスト", u8R"(MESSAGE("local","Battery test")O;LOGMSG("UPS-Status:Battery test")O;EVENTLOG("information",100,"UPS: Battery test")O;)", u8R"(MESSAGE("local","バッテリテスト")O;LOGMSG("UPSコマンド：バッテリテスト")O;EVENTLOG("information",100,"UPSコマンド：バッテリテスト")O;)"},
    {12, u8"Thermal failure", u8"温度異常", u8R"(MESSAGE("local","Thermal failure")O;LOGMSG("UPS-Status:Thermal failure")O;EVENTLOG("warning",100,"UPS: Thermal failure")O;)", u8R"(MESSAGE("local","温度異常")O;LOGMSG("UPS状態：温度異常")O;EVENTLOG("warning",100,"UPS状態：温度異常")O;)"},
    {13, u8"Output voltage failure", u8"出力電圧異常", u8R"(MESSAGE("local","Output voltage failure")O;LOGMSG("UPS-Status:Output voltage failure")O;EVENTLOG("warning",100,"UPS: Output voltage failure")O;)", u8R"(MESSAGE("local","出力電圧異常")O;LOGMSG("UPS状態：出力電圧異常")O;EVENTLOG("warning",100,"UPS状態：出力電圧異常")O;)"},
    {14, u8"Charge voltage failure", u8"DC電圧異常", u8R"(MESSAGE("local","Charge voltage failure")O;LOGMSG("UPS-Status:Charge voltage failure")O;EVENTLOG("warning",100,"Charge voltage failure")O;)", u8R"(MESSAGE("local","DC電圧異常")O;LOGMSG("UPS状態：DC電圧異常")O;EVENTLOG("warning",100,"UPS状態：DC電圧異常")O;)"},
    {15, u8"DC voltage failure", u8"中間電圧異常", u8R"(MESSAGE("local","DC voltage failure")O;LOGMSG("UPS-Status:DC voltage failure")O;EVENTLOG("warning",100,"UPS: DC voltage failure")O;)", u8R"(MESSAGE("local","中間電圧異常")O;LOGMSG("UPS状態：中間電圧異常")O;EVENTLOG("warning",100,"UPS状態：中間電圧異常")O;)"},
    {16, u8"Chilled fan failure", u8"冷却ファン異常", u8R"(MESSAGE("local","Chilled fan failure")O;LOGMSG("UPS-Status:Chilled fan failure")O;EVENTLOG("warning",100,"UPS: Chilled fan failure")O;)", u8R"(MESSAGE("local","冷却ファン異常")O;LOGMSG("UPS状態：冷却ファン異常")O;EVENTLOG("warning",100,"UPS状態：冷却ファン異常")O;)"},
    {17, u8"Battery test NG", u8"バッテリテスト異常", u8R"(MESSAGE("local","Battery test NG")O;LOGMSG("UPS-Status:Battery test NG")O;EVENTLOG("warning",100,"UPS: Battery test NG")O;)", u8R"(MESSAGE("local","バッテリテスト異常")O;LOGMSG("UPS状態：バッテリテスト異常")O;EVENTLOG("warning",100,"UPS状態：バッテリテスト異常")O;)"},
    {18, u8"Powerfail and Battery low", u8"バックアップ中バッテリ電圧低下発生", u8R"(MESSAGEID("local",611)O;LOGMSG("UPS-Status:Powerfail and Battery low")O;EVENTLOG("warning",100,"UPS: Powerfail and Battery low")O;)", u8R"(MESSAGE("local","緊急シャットダウン")O;LOGMSG("バックアップ中バッテリ電圧低下")O;EVENTLOG("warning",100,"UPS状態：バックアップ中バッテリ電圧低下")O;SHUTDOWN("default")T15;)"},
    {19, u8"Battery test OK", u8"バッテリテスト正常", u8R"(LOGMSG("UPS-Status:Battery test OK")O;EVENTLOG("warning",100,"UPS: Battery test OK")O;)", u8R"(LOGMSG("UPS結果：バッテリテスト 正常")O;EVENTLOG("information",100,"UPSコマンド：バッテリテスト 正常")O;)"},
    {20, u8"Shutdown with the scheduler", u8"スケジューラによるシャットダウン", u8R"(MESSAGE("local","shutdown start after 5 minutes")OX5;MESSAGE("local","shutdown start")OX0;)", u8R"(MESSAGE("local","５分後にスケジューラによってシャットダウンを行います")OX5;MESSAGE("local","スケジューラによってシャットダウンを行います")OX0;)"},
    {21, u8"Bypass mode", u8"バイパス運転中", u8R"(MESSAGEID("local",611)O;LOGMSG("UPS status: bypass mode")O;EVENTLOG("warning",100,"UPS status: bypass mode")O;)", u8R"(MESSAGEID("local",611)O;LOGMSG("UPS状態：バイパス運転中")O;EVENTLOG("warning",100,"UPS状態：バイパス運転中")O;)"},
    {22, u8"Temp Caution", u8"周囲温度注意", u8R"(MESSAGE("local","Temp Caution")O;LOGMSG("UPS Temp Caution")O;EVENTLOG("warning",100,"UPS Temp Caution")O;)", u8R"(MESSAGE("local","周囲温度注意")O;LOGMSG("UPS状態：周囲温度注意")O;EVENTLOG("warning",100,"UPS状態：周囲温度注意")O;)"},
    {23, u8"Temp Warning", u8"周囲温度警告", u8R"(MESSAGE("local","Temp Warning")O;LOGMSG("UPS Temp Warning")O;EVENTLOG("warning",100,"UPS Temp Warning")O;)", u8R"(MESSAGE("local","周囲温度警告")O;LOGMSG("UPS状態：周囲温度警告")O;EVENTLOG("warning",100,"UPS状態：周囲温度警告")O;)"},
    {24, u8"Battery Life Warning", u8"バッテリ寿命", u8R"(MESSAGE("local","Battery Life Warning")O;LOGMSG("UPS Battery Life Warning")O;EVENTLOG("warning",100,"UPS Battery Life Warning")O;)", u8R"(MESSAGE("local","バッテリ寿命")O;LOGMSG("UPS状態：バッテリ寿命")O;EVENTLOG("warning",100,"UPS状態：バッテリ寿命")O;)"},
};

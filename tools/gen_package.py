#!/usr/bin/env python3
"""Writes the sample point package into package/ (the content of the demo DATA.KIT).

The texts below are written here in UTF-8; on disk every file is DOS text: CP866 bytes,
CR LF line ends, a line end after the last line. The configuration steps rely on keywords
and on a few numbered lines; the checks at the end make sure those places are where the
steps expect them.

Usage: tools/gen_package.py [output-folder]   (default: package/ beside tools/)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "package")

RULE = ";" + "=" * 78
SUB = ";" + "-" * 78


def lines_of(text):
    """Splits a text block into lines; a leading newline of the block is dropped."""
    if text.startswith("\n"):
        text = text[1:]
    assert text.endswith("\n"), "blocks end with a newline"
    return text[:-1].split("\n")


def section(title):
    return [SUB, "; " + title, SUB]


# ---------------------------------------------------------------------------------------
# T-Mail
# ---------------------------------------------------------------------------------------
T_MAIL_CTL = lines_of(f"""
{RULE}
; T-MAIL.CTL -- главный файл настройки мейлера T-Mail
{RULE}
; Демонстрационный пакет поинта Pointsmith.
; Всё, что стоит после ';', -- комментарий. Ключевое слово пишется первым,
; значение -- через пробелы после него.
;
{SUB}
; Адреса
{SUB}
Address         2:9999/9999.9@fidonet   ; основной адрес поинта
;
; Второй адрес (AKA) мастер установки пишет на место следующей строки:
;AKA  2:9998/9998.9@othernet
;
{SUB}
; О станции
{SUB}
SysOp           Point Name
BBSName         Station Name
Phone           -Unpublished-
Place           Kirov, Russia
Flags           9600,V32B,V42B,XX,MO
Country         7
UTC             +4
; Сверять часы по боссу при каждом сеансе:
Synchronize     2:9999/9999
;
{SUB}
; Модем
{SUB}
Port            2               ; номер COM-порта
Baud            38400           ; скорость соединения модема
Lock_Baud       115200          ; скорость порта, не меняется
Init1           ATZ|
Init2           ~AT &F1 E0 &D2 L1 S7=255|~
Dial_Prefix     Default   ATDP
Dial_Suffix     |
Hangup          ~~+++~~~ATH0|
Offhook         ATM0H1|
Answer          ATA|
Max_Redial      50
Redial_Delay    30
Carrier_Wait    60
;
{SUB}
; Правила набора: Dial <начало номера> <что набрать вместо него>
; На место первого правила мастер ставит три своих: местный звонок,
; междугородный и международный. Следующие правила остаются как есть.
{SUB}
Dial            7-8332-         ""
Dial            /               ""
;
{SUB}
; Каталоги (от каталога T-Mail)
{SUB}
NetMail         ..\\ECHO\\MSG\\
Inbound         ..\\INBOUND\\
Outbound        ..\\OUTBOUND\\
Nodelist        ..\\NODELIST\\
LogFile         T-MAIL.LOG
Passwords       PASSWORD.LST
Subst           SUBST.LST
Events          EVENTS.CTL
;
{SUB}
; Горячие клавиши: Key <клавиша> <команда>
; Клавишу для звонка боссу мастер добавляет перед первой из них.
{SUB}
Key             <Alt-E>         Edit ..\\GOLDED\\GED.EXE
Key             <Alt-T>         Run ..\\PARTOSS\\PARTOSS.EXE TOSS
Key             <Alt-X>         Exit
;
{SUB}
; Хранитель экрана
{SUB}
Saver           ZzzZzz...
Saver_time      15              ; минут без дела
;
; Конец файла
""")

EVENTS_CTL = lines_of(f"""
{RULE}
; EVENTS.CTL -- события и маршруты T-Mail
{RULE}
; Событие: Event <дни> <с>-<до> <что делать>
;   дни:      All -- каждый день, Wk -- будни, We -- выходные
;   что делать: Mail -- обычная работа, Hold -- не звонить самим,
;             Exit <код> -- выйти из мейлера с этим кодом
;
Event   All  00:00-24:00   Mail
Event   All  04:00-04:30   Exit 10          ; ночное обслуживание баз
Event   Wk   08:00-18:00   Hold             ; днём телефон занят
;
; Маршруты: All-For <маска адресов> <через кого>
; Почта для адресов из маски уходит через указанный узел.
; Мастер дописывает в конец маршрут "всё через босса".
;
""")

TNC_CTL = lines_of(f"""
{RULE}
; TNC.CTL -- компилятор нодлиста для T-Mail
{RULE}
; COMPILE.BAT читает этот файл и строит индекс нодлиста в ..\\NODELIST\\
;
Address         2:9999/9999.9     ; свой адрес: от него считаются зона и сеть
Nodelist        ..\\NODELIST\\NODELIST.*
Pointlist       ..\\NODELIST\\POINTS.*
Index           ..\\NODELIST\\T-MAIL.IDX
Cost            Local 0  Zone 1  World 5
;
""")

PASSWORD_LST = lines_of(f"""
{RULE}
; PASSWORD.LST -- пароли сеансов связи
{RULE}
; Одна строка на линк: <адрес> <пароль>
; Сеанс с адресом, которого здесь нет, считается незащищённым.
;
""")

SUBST_LST = lines_of(f"""
{RULE}
; SUBST.LST -- поправки к нодлисту: телефоны и часы работы линков
{RULE}
; <адрес> Time <часы работы> Phone <телефон>
;     #FTime <часы, когда можно запрашивать файлы>
;
""")

# A DOS batch file: the installation runs it in DOSBox. TNC.COM is our stand-in for the
# nodelist compiler (dos/tnc.asm), which the build assembles and puts beside it.
COMPILE_BAT = lines_of("""
@echo off
rem COMPILE.BAT -- builds the T-Mail nodelist index (settings in TNC.CTL).
echo Compiling the nodelist for T-Mail...
if not exist NDL\\NUL md NDL
if not exist TNC.COM goto nocompiler
TNC.COM TNC.CTL
if errorlevel 1 goto failed
echo The nodelist index is in NDL\\NODELIST.IDX.
goto end
:failed
echo TNC failed: see TNC.LOG.
goto end
:nocompiler
echo TNC.COM not found: put the nodelist compiler into this folder.
:end
""")

# ---------------------------------------------------------------------------------------
# GoldED
# ---------------------------------------------------------------------------------------
GOLDED_HEAD = lines_of(f"""
{RULE}
; GOLDED.CFG -- настройка редактора сообщений GoldED
{RULE}
; Демонстрационный пакет поинта Pointsmith.
; Ключевые слова пишутся в любом регистре, ';' начинает комментарий.
;
{SUB}
; Экран и клавиатура
{SUB}
SCREENSIZE      Auto
SCREENBLANK     300             ; гасить экран через 5 минут
SCREENBLANKTYPE Black
COLORSET        Normal
KEYBDEFAULTS    Yes
KEYBEXT         Yes
BEEPNOISES      No
MOUSE           Yes
TIMEOUT         0
;
{SUB}
; Кодировки
{SUB}
XLATPATH        .\\CHARSET\\
XLATLOCALSET    CP866
XLATIMPORT      CP866
XLATEXPORT      CP866
XLATCHARSET     KOI8-R CP866 KOI_866.CHS
XLATCHARSET     CP866 KOI8-R 866_KOI.CHS
;
{SUB}
; Файлы и каталоги
{SUB}
INPUTFILE       ..\\GOLDED.TXT
OUTPUTFILE      ..\\GOLDED.TXT
TEMPLATEPATH    .\\
TEMPLATE        GOLDED.TPL
LANGUAGEFILE    GOLDLANG.CFG
NODEPATH        ..\\NODELIST\\
NODELIST        NODELIST
USERLIST        GOLDED.LST
LOGFILE         GOLDED.LOG
SEMAPHORE       EXPORTLIST ..\\ECHOTOSS.LOG
;
{SUB}
; Редактор
{SUB}
EDITCHARPARA    " "
EDITCHARSPACE   " "
EDITCRLFTERM    Yes
EDITFIELDCLEAR  Yes
EDITMIXCASE     Yes
EDITSAVEMENU    Yes
EDITQUOTEMARGIN 70
EDITUNDELETE    50
;
{SUB}
; Цитирование
{SUB}
QUOTECHARS      >
QUOTESTRING     " FL> "
QUOTEMARGIN     70
QUOTEWRAPHARD   Yes
;
{SUB}
; Показ сообщений
{SUB}
DISPMSGSIZE     Bytes
DISPAREANO      Yes
DISPTABSIZE     8
HIGHLIGHTURLS   Yes
MSGLISTFIRST    No
REPLYRE         Numeric
STATUSLINECLOCK Yes
;
{SUB}
; Просмотр
{SUB}
VIEWHIDDEN      No
VIEWKLUDGE      No
VIEWQUOTE       Yes
STYLECODES      Yes
;
{SUB}
; Поиск по нодлисту
{SUB}
NODELISTWARN    Yes
LOOKUPUSERBASE  No
;
{SUB}
; Кто я. Мастер вписывает имя и адрес поинта.
{SUB}
USERNAME        Point Name
ADDRESS         2:9999/9999.9
""")
# The line after the main address is the place for the second address (AKA).
GOLDED_AKA_ADDRESS = ";ADDRESS        2:9998/9998.9     ; второй адрес (AKA), если он есть"

GOLDED_MIDDLE = lines_of(f"""
; Ответы на письма ко второму адресу GoldED подписывает этим адресом.
;
{SUB}
; Подпись
{SUB}
ORIGIN          "..SkiP.."
TEARLINE        @longpid @version
TAGLINE         "Всё будет хорошо."
TAGLINECHAR     .
TWITMODE        Skip
;
{SUB}
; Даты и время
{SUB}
DATEFORMAT      %d %b %y
TIMEFORMAT      %H:%M
DISPHDRDATESET  -20 20
;
{SUB}
; Копии и пересылка
{SUB}
CARBONCOPYLIST  Names
CROSSPOSTLIST   Names
FORWARDDATE     Yes
;
{SUB}
; Журнал и служебные файлы
{SUB}
LOGLEVEL        2
SEMAPHORE       NETSCAN ..\\NETSCAN.FLG
SEMAPHORE       ECHOSCAN ..\\ECHOSCAN.FLG
GOLDBASEPATH    ..\\ECHO\\
SQUISHUSERPATH  ..\\ECHO\\
TMPPATH         ..\\TEMP\\
;
{SUB}
; Области сообщений
{SUB}
; Эхи берутся из настройки тоссера, нетмейл задан здесь.
AREAFILE        ParToss ..\\PARTOSS\\PARTOSS.CFG
AREADEF         NETMAIL "Нетмейл" 0 Net Opus ..\\ECHO\\MSG\\ . (Loc Pvt)
AREASEP         !ECHO "Эхи" 0 Echo
AREALISTSORT    TE
AREASCAN        *
AREAPMSCAN      NETMAIL
AREAAUTOID      Long
;
{SUB}
; Внешние программы
{SUB}
EXTERNUTIL      01 ..\\PARTOSS\\PARTOSS.EXE TOSS
EXTERNUTIL      02 ..\\PARTOSS\\PARTOSS.EXE SCAN PACK
EXTERNUTIL      03 ..\\FILIN\\FILIN.EXE
EXTERNUTIL      04 ..\\FASTUUE\\FASTUUE.EXE
PRINTDEVICE     PRN
;
{SUB}
; Письма роботам
{SUB}
; ROBOTNAME называет роботов, письма которым не цитируются.
ROBOTNAME       AreaFix
ROBOTNAME       AllFix
ROBOTNAME       FileFix
ROBOTNAME       Filin
;
{SUB}
; Макросы адресов: наберите af или al в поле "Кому" -- GoldED подставит
; имя робота босса, его адрес и пароль в теме письма.
; Формат: AddressMacro <макрос>,<имя>, <адрес>,<тема>,<атрибуты>
{SUB}
""")
GOLDED_MACRO = 'AddressMacro    af,AreaFix, 2:9999/9999,"PASSWORD",K/S'
# The place for the second boss's macros (AKA) after the main macros were written.
GOLDED_AKA_MACRO = "; Макросы второго босса (AKA) мастер пишет на место этой строки."
GOLDED_TAIL = lines_of(f"""
;
{SUB}
; Прочее
{SUB}
CONFIRMRESPONSE Yes
CONFIRMFILE     GOLDED.CFM
INTENSECOLORS   Yes
LOOKUPLOCAL     Yes
LOOKUPNET       Yes
LOOKUPECHO      No
;
; Конец файла
""")

GOLDLANG_CFG = lines_of(f"""
{RULE}
; GOLDLANG.CFG -- тексты GoldED по-русски
{RULE}
; Строка: <идентификатор> "<текст>". Мастер ставит ориджин станции в текст
; пустого сообщения (WL_BLANKMSG).
;
ST_READINGMSG     "Чтение сообщения"
ST_EDITINGMSG     "Редактирование"
ST_SAVEMSG        "Сохранить сообщение?"
ST_QUITMSG        "Выйти из редактора?"
ST_AREALIST       "Список областей"
ST_NEWMAIL        "Новая почта"
;
WL_BLANKMSG       "Пустое сообщение"
WL_DELETEMSG      "Удалить сообщение?"
WL_NOAREAS        "Нет ни одной области"
WL_NOMSGS         "В области нет сообщений"
WL_WAIT           "Подождите..."
;
; Конец файла
""")

GOLDED_TPL_HEAD = lines_of(f"""
{RULE}
; GOLDED.TPL -- шаблон сообщений GoldED
{RULE}
; Строки с ';' в начале -- комментарии, в письмо не попадают.
; Остальное становится текстом письма; слова с '@' GoldED заменяет:
;
;   @OName, @OFName    имя и имя без фамилии автора исходного письма
;   @OAddr             адрес автора исходного письма
;   @ODate, @OTime     дата и время исходного письма
;   @OEcho             эха исходного письма
;   @DName, @DAddr     кому и куда было адресовано исходное письмо
;   @TName, @TFName    имя и имя без фамилии получателя нового письма
;   @TAddr             адрес получателя
;   @CName, @CFName    ваше имя и имя без фамилии
;   @CAddr             ваш адрес
;   @Subject           тема письма
;   @Quoted            цитата из исходного письма
;   @Date, @Time       текущие дата и время
;   @Pid, @Version     название и версия редактора
;   @Origin            ориджин области
;
; Строки, которые начинаются с признака части, входят в письмо только
; в своём случае:
;
;   @New       новое письмо
;   @Reply     ответ в той же области
;   @Quote     ответ с цитатой
;   @Forward   пересылка
;   @Changed   письмо изменено при пересылке
;
; Приветствие и прощание мастер установки вписывает сам: они стоят
; на своих строках ниже и действуют во всех частях письма.
;
{SUB}
; Начало письма
{SUB}
@Forward* Пересылка из @OEcho
@Forward* От: @OName, @OAddr, @ODate @OTime
@Forward* Кому: @DName, @DAddr
@Forward* Тема: @Subject
{SUB}
; Приветствие (строка 44)
{SUB}
""")
GOLDED_TPL_GREETING = "Hi @TFName!"
GOLDED_TPL_BODY = lines_of(f"""

@Reply@OName писал(а) @ODate в @OTime:
@Quote@ODate @OTime @OName писал(а) к @DName:
@Quote
@Quoted
@Quote
@Forward
@Forward@Quoted
@Forward
@Forward* Конец пересылки
;
{SUB}
; Здесь начинается ваш текст. Курсор встанет на пустую строку
; после цитаты.
{SUB}
@Position

;
{SUB}
; Подписи для разных случаев
{SUB}
@Changed* Письмо изменено: @Date @Time, @CName
@Forward* Переслал: @CName, @CAddr, @Date @Time
;
{SUB}
; Ответ в нетмейле на письмо из эхи
{SUB}
@Reply* Ответ на письмо из @OEcho
;
{SUB}
; Памятка по цитированию
{SUB}
; Оставляйте от исходного письма только то, на что отвечаете.
; Цитата приходит с инициалами автора: " FL> ".
; Пустые строки цитаты GoldED убирает сам.
; Длинные строки переносятся по ширине 70 знаков.
; Не цитируйте подписи и ориджины.
; Отвечайте после цитаты, а не перед ней.
; Тему письма без нужды не меняйте.
;
; Подпись ставится после прощания.
{SUB}
; Прощание (строка 89)
{SUB}
""")
GOLDED_TPL_CLOSING = "Bye @TFName!"
GOLDED_TPL_TAIL = lines_of("""

-- @CFName
""")

# ---------------------------------------------------------------------------------------
# ParToss
# ---------------------------------------------------------------------------------------
PARTOSS_LINKS_CFG = lines_of(f"""
{RULE}
; LINKS.CFG -- линки тоссера ParToss
{RULE}
; Link <адрес> ~"<имя сисопа>" &<архиватор> +<права> #<пароль> ?<пароль> $<группы>
;
;   &RAR      паковать почту для линка архиватором RAR
;   +ACI      A -- можно писать ареафиксу, C -- создавать эхи, I -- получать
;             почту сразу, без ожидания сеанса
;   #пароль   пароль для писем ареафиксу
;   ?пароль   пароль в заголовке почтовых пакетов
;   $B        группы эх, открытые линку
;
; Босса мастер установки дописывает последней строкой.
;
""")

PARTOSS_HEAD = lines_of(f"""
{RULE}
; PARTOSS.CFG -- главная настройка эхо-процессора ParToss
{RULE}
; Демонстрационный пакет поинта Pointsmith.
; Ключевые слова можно писать в любом регистре; ';' начинает комментарий.
; Линки описаны в LINKS.CFG, здесь -- адреса, каталоги, эхи и группы.
;
{SUB}
; Адреса. Первая строка Address -- основной адрес поинта; строка сразу
; после неё -- место для второго адреса (AKA).
; Мастер установки вписывает сюда адрес, имя и ориджин поинта.
{SUB}
; Пример: поинт 2:5020/1234.5 -- это поинт 5 узла 2:5020/1234. Почту
; поинт получает только от своего босса, поэтому основной адрес у него
; один, а второй появляется, когда поинт подключён ко второй сети или
; ко второму узлу.
;
Address         2:9999/9999.9
""")
PARTOSS_AKA_ADDRESS = ";Address        2:9998/9998.9     ; второй адрес (AKA), если он есть"
PARTOSS_IDENTITY = lines_of(f"""
SysOpName       "Point Name" PERSONAL to
Origin          ..SkiP..
;
{SUB}
; Каталоги
{SUB}
Inbound         ..\\INBOUND\\
ProtInbound     ..\\INBOUND\\PROT\\
LocalInbound    ..\\INBOUND\\LOCAL\\
Outbound        ..\\OUTBOUND\\
TempInbound     ..\\TEMP\\IN\\
TempOutbound    ..\\TEMP\\OUT\\
NetMail         ..\\ECHO\\MSG\\
LogFile         PARTOSS.LOG
LinksFile       LINKS.CFG
Semaphore       ..\\ECHOTOSS.LOG
;
{SUB}
; Работа тоссера
{SUB}
LogLevel        3               ; 1 -- только ошибки, 5 -- всё подряд
MaxPktSize      200             ; размер пакета в килобайтах
MaxArcSize      500             ; размер архива почты в килобайтах
DupeBase        10000           ; сколько писем помнить для поиска дублей
KillInTransit   Yes
SecureToss      Yes             ; пакеты без пароля -- в BadMail
AutoCreate      Yes             ; новые эхи от босса заводятся сами
AutoCreateGroup B
KeepRequests    No
;
{SUB}
; Архиваторы: Packer <имя> <команда упаковки>, Unpacker <сигнатура> <команда>
{SUB}
Packer          RAR   RAR.EXE a -y -ep -m5
Packer          ZIP   PKZIP.EXE -a
Unpacker        0,52617221  RAR.EXE e -y -o+
Unpacker        0,504B0304  PKUNZIP.EXE -o
;
{SUB}
; Служебные области
{SUB}
NetArea         NETMAIL    ..\\ECHO\\MSG\\          -t MSG
BadArea         BADMAIL    ..\\ECHO\\BADMAIL        -t Squish
DupeArea        DUPES      ..\\ECHO\\DUPES          -t Squish
LocalArea       CARBON     ..\\ECHO\\CARBON         -t Squish -g L
;
{SUB}
; Эхи, на которые поинт подписан сразу
{SUB}
""")

# Areas the point reads from the start; the reference list of commented areas follows.
SUBSCRIBED = [
    ("N5020.LOCAL", "Местная эха узла"),
    ("N5020.POINTS", "Поинты узла"),
    ("RU.FIDONET.TODAY", "Новости сети"),
    ("RU.FIDONET.yPOINTS", "Вопросы поинтов"),
    ("SU.GENERAL", "Обо всём"),
    ("RU.COMP.DOS", "DOS и программы под неё"),
    ("RU.T-MAIL", "Мейлер T-Mail"),
    ("RU.GOLDED", "Редактор GoldED"),
    ("RU.PARTOSS", "Тоссер ParToss"),
    ("RU.FILIN", "Файловый процессор Filin"),
]

# The reference list: areas one can ask the boss for, one commented line each.
PREFIXES = [("RU", "общероссийские"), ("SU", "для всего бывшего СССР"), ("R50", "региона 50"),
            ("R51", "региона 51"), ("N5020", "сети 5020"), ("N5030", "сети 5030"),
            ("XSU", "международные русскоязычные"), ("FIDO7", "гейт из Usenet")]
TOPICS = [
    ("COMP.GENERAL", "компьютеры вообще"), ("COMP.HARDWARE", "железо"), ("COMP.MODEMS", "модемы"),
    ("COMP.PRINTERS", "принтеры"), ("COMP.NETWORKS", "локальные сети"), ("COMP.DOS", "DOS"),
    ("COMP.WINDOWS", "Windows"), ("COMP.OS2", "OS/2"), ("COMP.UNIX", "Unix"),
    ("COMP.LINUX", "Linux"), ("COMP.VIRUS", "вирусы"), ("COMP.SECURITY", "защита данных"),
    ("COMP.ARCHIVERS", "архиваторы"), ("COMP.GAMES", "компьютерные игры"),
    ("COMP.SOUND", "звуковые платы"), ("COMP.VIDEO", "видеокарты"),
    ("COMP.NOTEBOOKS", "ноутбуки"), ("COMP.REPAIR", "ремонт"), ("COMP.BUY", "купля-продажа"),
    ("PROG.GENERAL", "программирование"), ("PROG.C", "язык C"), ("PROG.CPP", "язык C++"),
    ("PROG.PASCAL", "Паскаль"), ("PROG.ASM", "ассемблер"), ("PROG.BASIC", "Бейсик"),
    ("PROG.DELPHI", "Delphi"), ("PROG.DATABASE", "базы данных"), ("PROG.ALGORITHMS", "алгоритмы"),
    ("PROG.GRAPHICS", "графика"), ("PROG.SOURCES", "исходные тексты"),
    ("FIDONET.GENERAL", "жизнь сети"), ("FIDONET.POLICY", "правила сети"),
    ("FIDONET.NODELIST", "нодлист"), ("FIDONET.SOFT", "фидошный софт"),
    ("FIDONET.HISTORY", "история сети"), ("FIDONET.NEWBIES", "новичкам"),
    ("MAILER", "мейлеры"), ("TOSSER", "тоссеры"), ("EDITOR", "редакторы почты"),
    ("BBS", "станции BBS"), ("BBS.ADS", "реклама станций"), ("INTERNET", "Интернет"),
    ("INTERNET.WWW", "веб-страницы"), ("INTERNET.MAIL", "электронная почта"),
    ("SCIENCE", "наука"), ("PHYSICS", "физика"), ("MATH", "математика"),
    ("CHEMISTRY", "химия"), ("BIOLOGY", "биология"), ("ASTRONOMY", "астрономия"),
    ("MEDICINE", "медицина"), ("HISTORY", "история"), ("PHILOSOPHY", "философия"),
    ("PSYCHOLOGY", "психология"), ("LANGUAGE", "русский язык"), ("ENGLISH", "английский язык"),
    ("BOOKS", "книги"), ("SF", "фантастика"), ("POETRY", "стихи"), ("HUMOR", "юмор"),
    ("ANEKDOT", "анекдоты"), ("MUSIC", "музыка"), ("MUSIC.ROCK", "рок"),
    ("MUSIC.CLASSIC", "классическая музыка"), ("CINEMA", "кино"), ("VIDEO", "видео"),
    ("PHOTO", "фотография"), ("TV", "телевидение"), ("RADIO", "радио"),
    ("HAM", "радиолюбители"), ("ELECTRONICS", "электроника"), ("AUTO", "автомобили"),
    ("MOTO", "мотоциклы"), ("AVIATION", "авиация"), ("RAILWAY", "железная дорога"),
    ("TRAVEL", "путешествия"), ("TOURISM", "туризм"), ("SPORT", "спорт"),
    ("FOOTBALL", "футбол"), ("HOCKEY", "хоккей"), ("CHESS", "шахматы"),
    ("FISHING", "рыбалка"), ("HUNTING", "охота"), ("GARDEN", "сад и огород"),
    ("COOKING", "кулинария"), ("HOME", "дом и быт"), ("PETS", "домашние животные"),
    ("CATS", "кошки"), ("DOGS", "собаки"), ("HEALTH", "здоровье"), ("FAMILY", "семья"),
    ("KIDS", "дети"), ("SCHOOL", "школа"), ("STUDENTS", "студенты"), ("JOBS", "работа"),
    ("BUSINESS", "бизнес"), ("FINANCE", "финансы"), ("LAW", "право"), ("POLITICS", "политика"),
    ("ECONOMY", "экономика"), ("NEWS", "новости"), ("WEATHER", "погода"),
    ("RELIGION", "религия"), ("ARMY", "армия"), ("GUNS", "оружие"), ("SPACE", "космос"),
    ("ECOLOGY", "экология"), ("ARTS", "искусство"), ("THEATRE", "театр"),
    ("DESIGN", "дизайн"), ("FASHION", "мода"), ("LOVE", "знакомства"), ("TALK", "болтовня"),
    ("FLAME", "споры"), ("ADS", "объявления"), ("SALE", "продам"), ("BUY", "куплю"),
    ("FILES", "файлы"), ("FILES.REQUEST", "поиск файлов"), ("SOFT.FREE", "бесплатные программы"),
    ("SOFT.NEW", "новые программы"), ("SHAREWARE", "условно-бесплатные программы"),
    ("SYSOP", "сисопам"), ("POINTS", "поинтам"), ("TEST", "проверка связи"),
]


def reference_list(count):
    """`count` lines of commented area definitions."""
    out = []
    for prefix, region in PREFIXES:
        if len(out) + 2 > count:
            break
        out += [";", f"; Эхи {region} ({prefix}.*)"]
        for tag, topic in TOPICS:
            if len(out) == count:
                return out
            name = f"{prefix}.{tag}"
            path = "..\\ECHO\\" + name.replace(".", "_")
            out.append(f";EchoArea  {name:<26} {path:<36} -g B  ; {topic}")
    assert len(out) == count, f"reference list too short: {len(out)} < {count}"
    return out


PARTOSS_GROUPS_HEAD = lines_of(f"""
;
{SUB}
; Группы эх: GroupName <буква> "<описание>"
; Группу B мастер называет по номеру узла босса, группу C -- по номеру
; узла второго босса (AKA), если он есть.
{SUB}
GroupName A "Локальные эхи"
""")
PARTOSS_GROUP_B = 'GroupName B "Эхи от босса"'
PARTOSS_GROUP_C = ';GroupName C "Эхи от второго босса (AKA)"'
PARTOSS_TAIL = lines_of("""
GroupName L "Копии своих писем"
;
; Конец файла
""")

# ---------------------------------------------------------------------------------------
# Filin
# ---------------------------------------------------------------------------------------
FILIN_CTL = lines_of(f"""
{RULE}
; FILIN.CTL -- настройка файлового процессора Filin
{RULE}
; Демонстрационный пакет поинта Pointsmith. ';' начинает комментарий.
;
{SUB}
; Адреса: первым -- основной, через пробел -- дополнительные
{SUB}
Address         2:9999/9999.9
;
{SUB}
; Каталоги и файлы
{SUB}
Inbound         ..\\INBOUND\\
Outbound        ..\\OUTBOUND\\
NetMail         ..\\ECHO\\MSG\\
FileAreas       ..\\FILES\\
Links           LINKS.CTL
LogFile         FILIN.LOG
LogLevel        3
;
{SUB}
; Письма
{SUB}
NewAreaTemplate NEW_AREA.TPL    ; письмо о новых файлэхах
NewFileTemplate NEW_FILE.TPL    ; письмо о новых файлах
AnnounceArea    NETMAIL
;
{SUB}
; Менеджер файлэх: так подписаны его ответы
{SUB}
MgrName         Filin
MgrOrigLine     "..SkiP.."
;
{SUB}
; Разное
{SUB}
AutoCreate      Yes             ; новые файлэхи от босса заводятся сами
KeepFiles       30              ; дней хранить файлы
CheckCRC        Yes
;
; Конец файла
""")

FILIN_LINKS_CTL = lines_of(f"""
{RULE}
; LINKS.CTL -- линки Filin
{RULE}
; Link <адрес> <флаги> #<пароль> ~"<имя>"
;   +A  линк может подписываться на файлэхи
;   +B  линку можно отдавать файлы
;   .N  файлы отправляются обычной почтой, без задержки
;   $A  файлэхи группы A открыты линку
; Строку босса мастер установки заполняет сам.
;
Link  2:9999/9999 +A +B .N $A #PASSWORD ~"Boss Name"
;
""")

FILIN_NEW_AREA_TPL = lines_of(f"""
{RULE}
; NEW_AREA.TPL -- письмо Filin о новых файлэхах
{RULE}
; Заголовок письма, затем после @Text -- его текст.
;
FromName        Filin
FromAddr        2:9999/9999.9
ToName          SysOp
ToAddr          2:9999/9999.9
Subject         Новые файлэхи
Origin          ..SkiP..
;
@Text
Здравствуйте!

У босса появились новые файлэхи:

@AreaList

Подписаться на них можно письмом менеджеру файлэх.
""")

FILIN_NEW_FILE_TPL = lines_of(f"""
{RULE}
; NEW_FILE.TPL -- письмо Filin о новых файлах
{RULE}
; Заголовок письма, затем после @Text -- его текст.
;
FromName        Filin
FromAddr        2:9999/9999.9
ToName          SysOp
ToAddr          2:9999/9999.9
Subject         Новые файлы
Origin          ..SkiP..
;
@Text
Здравствуйте!

Пришли новые файлы:

@FileList

Всего файлов: @FileCount, объём: @FileSize байт.
""")

# ---------------------------------------------------------------------------------------
# FastUUE
# ---------------------------------------------------------------------------------------
FASTUUE_HEAD = lines_of(f"""
{RULE}
; FASTUUE.CTL -- настройка FastUUE
{RULE}
; FastUUE собирает файлы, присланные в эхи в виде UUE-кода, и сам
; кодирует файлы для отправки. ';' начинает комментарий.
;
; Макросы: #define (Имя) <текст>. Имя в скобках дальше в файле заменяется
; текстом. Четыре макроса станции (ориджин, название, имя, адрес) стоят
; на своих строках в конце файла; их заполняет мастер установки.
;
{SUB}
; Каталоги
{SUB}
#define (MacroHome)    ..\\FASTUUE\\
#define (MacroEcho)    ..\\ECHO\\
#define (MacroFiles)   ..\\FILES\\UUE\\
;
WorkDir         (MacroHome)WORK\\
OutputDir       (MacroFiles)
LogFile         (MacroHome)FASTUUE.LOG
LogLevel        2
;
{SUB}
; Какие эхи просматривать
{SUB}
ScanArea        N5020.LOCAL       Squish (MacroEcho)N5020_LOCAL
ScanArea        N5020.POINTS      Squish (MacroEcho)N5020_POINTS
ScanArea        SU.GENERAL        Squish (MacroEcho)SU_GENERAL
ScanArea        RU.COMP.DOS       Squish (MacroEcho)RU_COMP_DOS
ScanArea        NETMAIL           Msg    ..\\ECHO\\MSG\\
;
{SUB}
; Разбор UUE
{SUB}
; Куски одного файла собираются по имени из строки begin и по теме письма.
DecodeMultiPart Yes
MaxParts        200             ; не больше частей в одном файле
WaitParts       14              ; дней ждать недостающие части
KeepMessages    Yes             ; письма с кодом не удалять
DupeCheck       Yes             ; не собирать один файл дважды
CheckSize       Yes
CheckCRC        Yes
StripPath       Yes             ; пути в строке begin отбрасываются
SafeNames       Yes             ; опасные имена файлов переименовываются
; Файлы с такими расширениями не собираются:
BadExtension    COM
BadExtension    BAT
BadExtension    PIF
;
{SUB}
; Отчёт о собранных файлах
{SUB}
ReportArea      NETMAIL
ReportFrom      FastUUE
ReportTo        (MacroSysopName)
ReportToAddr    (MacroSystemAddress)
ReportSubject   Собранные файлы
ReportOrigin    (MacroOrigin)
;
{SUB}
; Кодирование файлов для отправки
{SUB}
EncodeArea      NETMAIL
EncodeLines     600             ; строк кода в одном письме
EncodeFrom      (MacroSysopName)
EncodeFromAddr  (MacroSystemAddress)
EncodeOrigin    (MacroOrigin)
EncodeTearline  FastUUE
EncodeSection   Yes             ; каждая часть со своими строками section
EncodeCRC       Yes
;
{SUB}
; Заголовок отчёта
{SUB}
ReportHeader    Станция (MacroSystemName), (MacroSystemAddress)
ReportHeader    Сисоп (MacroSysopName)
ReportHeader    ----------------------------------------
ReportFooter    ----------------------------------------
ReportFooter    Собрано программой FastUUE
;
{SUB}
; Расписание
{SUB}
; FastUUE запускается из событий мейлера после тоссинга почты.
RunAfterToss    Yes
Semaphore       ..\\ECHOTOSS.LOG
;
{SUB}
; Экран
{SUB}
Quiet           No
Colors          Yes
ShowProgress    Yes
;
{SUB}
; Память и временные файлы
{SUB}
BufferSize      32              ; килобайт на чтение
TempDir         (MacroHome)TEMP\\
SwapToDisk      Yes
;
{SUB}
; Что делать с неполными файлами по истечении срока ожидания
{SUB}
IncompleteDir   (MacroFiles)PARTIAL\\
IncompleteKeep  Yes
IncompleteReport Yes
;
{SUB}
; Имена собранных файлов
{SUB}
LongNames       No              ; имена приводятся к виду 8.3
Overwrite       No              ; одноимённый файл получает новое имя
SkipExisting    Yes             ; файл, который уже есть, не собирается снова
NameCase        Upper
;
{SUB}
; Атрибуты писем с кодом и отчётов
{SUB}
EncodeAttr      Pvt Loc
ReportAttr      Pvt Loc
EncodeKillSent  No
ReportKillSent  No
;
{SUB}
; Макросы станции
{SUB}
""")
FASTUUE_MACROS = [
    "#define (MacroOrigin) ..SkiP..",
    "#define (MacroSystemName) Station Name",
    "#define (MacroSysopName) Point Name",
    "#define (MacroSystemAddress) 2:9999/9999.9",
]
FASTUUE_TAIL = lines_of("""
;
; Конец файла
""")

NETMAIL_README = lines_of("""
Netmail folder of the point (ECHO\\MSG).

GoldED, T-Mail, ParToss and Filin keep the netmail messages here, one message
per file (1.MSG, 2.MSG, ...). The installation leaves its letters here too.
""")


def assemble():
    files = {}
    files["T-MAIL/T-MAIL.CTL"] = T_MAIL_CTL
    files["T-MAIL/EVENTS.CTL"] = EVENTS_CTL
    files["T-MAIL/TNC.CTL"] = TNC_CTL
    files["T-MAIL/PASSWORD.LST"] = PASSWORD_LST
    files["T-MAIL/SUBST.LST"] = SUBST_LST
    files["T-MAIL/COMPILE.BAT"] = COMPILE_BAT

    golded = GOLDED_HEAD + [GOLDED_AKA_ADDRESS] + GOLDED_MIDDLE
    # The first macro line stands where the main macros go; the line after it is the
    # place for the second boss's macros.
    golded += [GOLDED_MACRO, GOLDED_AKA_MACRO] + GOLDED_TAIL
    files["GOLDED/GOLDED.CFG"] = golded
    files["GOLDED/GOLDLANG.CFG"] = GOLDLANG_CFG
    files["GOLDED/GOLDED.TPL"] = (GOLDED_TPL_HEAD + [GOLDED_TPL_GREETING] + GOLDED_TPL_BODY +
                                  [GOLDED_TPL_CLOSING] + GOLDED_TPL_TAIL)

    files["PARTOSS/LINKS.CFG"] = PARTOSS_LINKS_CFG
    partoss = PARTOSS_HEAD + [PARTOSS_AKA_ADDRESS] + PARTOSS_IDENTITY
    for tag, about in SUBSCRIBED:
        path = "..\\ECHO\\" + tag.replace(".", "_")
        partoss.append(f"EchoArea  {tag:<26} {path:<36} -g B  ; {about}")
    partoss += [";", SUB, "; Другие эхи босса. Чтобы подписаться, уберите ';' в начале строки", SUB]
    groups_at = 1032 - len(PARTOSS_GROUPS_HEAD)  # the first line of the group section
    partoss += reference_list(groups_at - 1 - len(partoss))
    partoss += PARTOSS_GROUPS_HEAD + [PARTOSS_GROUP_B, PARTOSS_GROUP_C] + PARTOSS_TAIL
    files["PARTOSS/PARTOSS.CFG"] = partoss

    files["FILIN/FILIN.CTL"] = FILIN_CTL
    files["FILIN/LINKS.CTL"] = FILIN_LINKS_CTL
    files["FILIN/NEW_AREA.TPL"] = FILIN_NEW_AREA_TPL
    files["FILIN/NEW_FILE.TPL"] = FILIN_NEW_FILE_TPL

    files["FASTUUE/FASTUUE.CTL"] = FASTUUE_HEAD + FASTUUE_MACROS + FASTUUE_TAIL
    files["ECHO/MSG/README.TXT"] = NETMAIL_README
    return files


def check(files):
    def at(name, number, text):
        got = files[name][number - 1]
        assert got == text, f"{name} line {number}: {got!r}, expected {text!r}"

    at("T-MAIL/T-MAIL.CTL", 14, ";AKA  2:9998/9998.9@othernet")
    ctl = files["T-MAIL/T-MAIL.CTL"]
    first_key = next(i for i, l in enumerate(ctl, 1) if l.startswith("Key "))
    first_dial = next(i for i, l in enumerate(ctl, 1) if l.startswith("Dial "))
    assert first_key > 14 and first_dial > 14, "lines inserted by the steps must follow the AKA place"
    at("GOLDED/GOLDED.CFG", 94, GOLDED_AKA_ADDRESS)
    # The main macros take two lines (one inserted), so the AKA place moves from 166 to 167.
    at("GOLDED/GOLDED.CFG", 165, GOLDED_MACRO)
    at("GOLDED/GOLDED.CFG", 166, GOLDED_AKA_MACRO)
    at("GOLDED/GOLDED.TPL", 44, GOLDED_TPL_GREETING)
    at("GOLDED/GOLDED.TPL", 89, GOLDED_TPL_CLOSING)
    at("PARTOSS/PARTOSS.CFG", 18, "Address         2:9999/9999.9")
    at("PARTOSS/PARTOSS.CFG", 19, PARTOSS_AKA_ADDRESS)
    at("PARTOSS/PARTOSS.CFG", 1032, PARTOSS_GROUP_B)
    at("PARTOSS/PARTOSS.CFG", 1033, PARTOSS_GROUP_C)
    for i, text in enumerate(FASTUUE_MACROS):
        at("FASTUUE/FASTUUE.CTL", 128 + i, text)
    for name, lines in files.items():
        for n, line in enumerate(lines, 1):
            assert len(line.encode("cp866")) <= 200, f"{name} line {n} is long"
            assert line == line.rstrip() or name.endswith(".TPL"), f"{name} line {n} ends in blanks"


def main():
    files = assemble()
    check(files)
    for name, lines in files.items():
        path = os.path.join(OUT, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = "".join(line + "\r\n" for line in lines).encode("cp866")
        with open(path, "wb") as f:
            f.write(data)
    print(f"wrote {len(files)} files to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>murivex</name>
    <message>
        <source>Вы уверены, что хотите очистить список?</source>
        <translation>Are you sure you want to clear the list?</translation>
    </message>
    <message>
        <source>Дык, у вас тут нету ничего!</source>
        <translation>Well, there&apos;s nothing in here!</translation>
    </message>
    <message>
        <source>Для того, чтобы при запуске компа менялся фон,
<byte value="xd"/>в автозагрузку надо прописать ярлык типа: &quot;C:\...\murivex.exe -random_and_quit&quot;</source>
        <translation>To have the wallpaper change every time the computer starts,
<byte value="xd"/>put a shortcut like this into Startup: &quot;C:\...\murivex.exe -random_and_quit&quot;</translation>
    </message>
    <message>
        <source>Murivex v. %1
<byte value="xd"/>Автор: команда Murivex.
<byte value="xd"/>Программа распространяется как есть, исходные тексты можно получить у автора.
<byte value="xd"/>Связь: через трекер задач проекта Murivex.</source>
        <translation>Murivex v. %1
<byte value="xd"/>Author: the Murivex team.
<byte value="xd"/>The program comes as is; the source code is available from the author.
<byte value="xd"/>Contact: through the Murivex project&apos;s issue tracker.</translation>
    </message>
    <message>
        <source>Что-то не получилось...</source>
        <translation>Something went wrong...</translation>
    </message>
    <message>
        <source>всего: %1;  №=%2</source>
        <translation>total: %1;  No.=%2</translation>
    </message>
    <message>
        <source>Дык, а где ж картинки? Че ж я показывать-то буду? Добавьте че-нить, пжалста.</source>
        <translation>Well, where are the pictures? What am I supposed to show? Add something, pretty please.</translation>
    </message>
    <message>
        <source>Начать с %1? Дык, у Вас картинок столько нету!
<byte value="xd"/>Короче, я начну с первой, если не возражаете...</source>
        <translation>Start at %1? Well, you don&apos;t have that many pictures!
<byte value="xd"/>So I&apos;ll start at the first one, if you don&apos;t mind...</translation>
    </message>
    <message>
        <source>Как же я Вам с нулевым интервалом показывать буду!
<byte value="xd"/>Это ж Вы ничего не успеете разглядеть!
<byte value="xd"/>Короче, я буду с интервалом в 1 с показывать.</source>
        <translation>How am I supposed to show you anything at an interval of zero!
<byte value="xd"/>You wouldn&apos;t have time to see a thing!
<byte value="xd"/>So I&apos;ll show them at an interval of 1 s.</translation>
    </message>
    <message>
        <source>начать просмотр картинок с интервалом в %1 с, начиная с %2й картинки.</source>
        <translation>start the slideshow at an interval of %1 s, from picture %2.</translation>
    </message>
    <message>
        <source>начать</source>
        <translation>start</translation>
    </message>
    <message>
        <source>остановить</source>
        <translation>stop</translation>
    </message>
    <message>
        <source>начать просмотр картинок</source>
        <translation>start the slideshow</translation>
    </message>
    <message>
        <source>В имени этого файла есть перевод строки, в список его не добавить.</source>
        <translation>This file&apos;s name holds a line break, so it cannot go into the list.</translation>
    </message>
    <message>
        <source>Добавить папку</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <source>Добавить папку:</source>
        <translation>Add folder:</translation>
    </message>
    <message>
        <source>Дерево:</source>
        <translation>Tree:</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Путь</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>Папки</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>Не надо!</source>
        <translation>Never mind!</translation>
    </message>
    <message>
        <source>Сделать</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>установить выделенную картинку в качестве обоев Рабочего Стола</source>
        <translation>make the selected picture the desktop wallpaper</translation>
    </message>
    <message>
        <source>+ файл</source>
        <translation>+ file</translation>
    </message>
    <message>
        <source>добавить в список картинку</source>
        <translation>add a picture to the list</translation>
    </message>
    <message>
        <source>+ дир</source>
        <translation>+ folder</translation>
    </message>
    <message>
        <source>добавить в список директорию с картинками</source>
        <translation>add a folder of pictures to the list</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>удалить выделенную картинку из списка (но не физически)</source>
        <translation>remove the selected picture from the list (the file itself stays)</translation>
    </message>
    <message>
        <source>очистить</source>
        <translation>clear</translation>
    </message>
    <message>
        <source>очистить список</source>
        <translation>clear the list</translation>
    </message>
    <message>
        <source>о программе...</source>
        <translation>about the program...</translation>
    </message>
    <message>
        <source>Случайную</source>
        <translation>Random</translation>
    </message>
    <message>
        <source>установить первую попавшуюся картинку</source>
        <translation>set whichever picture comes up first</translation>
    </message>
    <message>
        <source>Панель нафиг</source>
        <translation>Hide panel</translation>
    </message>
    <message>
        <source>убрать эту панель нафик</source>
        <translation>get this panel out of the way</translation>
    </message>
    <message>
        <source>Одним кликом</source>
        <translation>One click</translation>
    </message>
    <message>
        <source>картинки устанавливаются на десктоп одним щелчком левой клавиши манипулятора &quot;мышь&quot;</source>
        <translation>pictures go onto the desktop with a single click of the left button of the &quot;mouse&quot; pointing device</translation>
    </message>
    <message>
        <source>Открыть Блокнотом</source>
        <translation>Open in text editor</translation>
    </message>
    <message>
        <source>открыть файл со списком картинок в Microsoft(R) Notepad(R)</source>
        <translation>open the picture list file in Microsoft(R) Notepad(R)</translation>
    </message>
    <message>
        <source>мониторинг...</source>
        <translation>monitoring...</translation>
    </message>
    <message>
        <source>установить список директорий, в которых программа будет автоматически искать картинки</source>
        <translation>set the folders in which the program looks for pictures by itself</translation>
    </message>
    <message>
        <source>обновить</source>
        <translation>refresh</translation>
    </message>
    <message>
        <source>обновить список (а вдруг изменилось чего? :)</source>
        <translation>refresh the list (what if something has changed? :)</translation>
    </message>
    <message>
        <source>в автозагрузку</source>
        <translation>at log-on</translation>
    </message>
    <message>
        <source>подробное описание установки режима, при котором картинка меняется при каждой загрузке Microsoft(R) Windows(R)</source>
        <translation>how to set things up so that the picture changes every time Microsoft(R) Windows(R) starts</translation>
    </message>
    <message>
        <source> Просмотр: </source>
        <translation> Slideshow: </translation>
    </message>
    <message>
        <source>Интервал:           с</source>
        <translation>Interval:               s</translation>
    </message>
    <message>
        <source>Начиная с:</source>
        <translation>Start at:</translation>
    </message>
    <message>
        <source>Прозрачность:</source>
        <translation>Transparency:</translation>
    </message>
    <message>
        <source>Только в Windows 2000/XP</source>
        <translation>Windows 2000/XP only</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Добавить файл</source>
        <translation>Add File</translation>
    </message>
    <message>
        <source>Добавить Дир</source>
        <translation>Add Folder</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Копировать путь</source>
        <translation>Copy Path</translation>
    </message>
    <message>
        <source>Панель справа</source>
        <translation>Show Panel</translation>
    </message>
    <message>
        <source>Мониторить папки:</source>
        <translation>Monitor folders:</translation>
    </message>
    <message>
        <source>Включая подкаталоги</source>
        <translation>Including subfolders</translation>
    </message>
    <message>
        <source>добавить</source>
        <translation>add</translation>
    </message>
    <message>
        <source>изменить</source>
        <translation>change</translation>
    </message>
    <message>
        <source>удалить</source>
        <translation>remove</translation>
    </message>
    <message>
        <source>Изменить путь</source>
        <translation>Change path</translation>
    </message>
    <message>
        <source>(нет картинки)</source>
        <translation>(no picture)</translation>
    </message>
    <message>
        <source>Добавить картинку в список</source>
        <translation>Add a picture to the list</translation>
    </message>
    <message>
        <source>Файл списка изменён другой программой. Сохранить список из окна поверх него?</source>
        <translation>Another program has changed the list file. Save the list from the window over it?</translation>
    </message>
    <message>
        <source>Включить смену обоев при каждом входе в систему?</source>
        <translation>Change the wallpaper at every log-on?</translation>
    </message>
    <message>
        <source>Нет, последнюю картинку</source>
        <translation>No, the last picture</translation>
    </message>
    <message>
        <source>Отключить смену обоев при входе в систему?</source>
        <translation>Stop changing the wallpaper at log-on?</translation>
    </message>
    <message>
        <source>Нет программы для открытия текстовых файлов: </source>
        <translation>No program to open text files: </translation>
    </message>
    <message>
        <source>Не удалось открыть список в текстовом редакторе: </source>
        <translation>The list could not be opened in the text editor: </translation>
    </message>
    <message>
        <source>Все форматы картинок</source>
        <translation>All picture formats</translation>
    </message>
    <message>
        <source>Все картинки (%1)</source>
        <translation>All pictures (%1)</translation>
    </message>
    <message>
        <source>Заполнить</source>
        <translation>Fill</translation>
    </message>
    <message>
        <source>Вписать</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>Растянуть</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <source>По центру</source>
        <translation>Centre</translation>
    </message>
    <message>
        <source>Замостить</source>
        <translation>Tile</translation>
    </message>
    <message>
        <source>Размещение</source>
        <translation>Placement</translation>
    </message>
    <message>
        <source>Цвет фона…</source>
        <translation>Background Colour…</translation>
    </message>
    <message>
        <source>Разные картинки на мониторах</source>
        <translation>A Picture for Each Monitor</translation>
    </message>
    <message>
        <source>Фото как снято</source>
        <translation>Photo as Taken</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Вперёд</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Без повторов</source>
        <translation>No Repeats</translation>
    </message>
    <message>
        <source>Плавная смена</source>
        <translation>Crossfade</translation>
    </message>
    <message>
        <source>Все картинки списка помечены «Больше не показывать».</source>
        <translation>Every picture in the list is marked “Never Show Again”.</translation>
    </message>
    <message>
        <source>В списке нет избранных картинок, а включено «Только избранное».</source>
        <translation>The list has no favourite pictures, and “Favourites Only” is on.</translation>
    </message>
    <message>
        <source>Не удалось сохранить отметку в файле </source>
        <translation>Could not store the mark in the file </translation>
    </message>
    <message>
        <source>В избранное</source>
        <translation>Add to Favourites</translation>
    </message>
    <message>
        <source>Убрать из избранного</source>
        <translation>Remove from Favourites</translation>
    </message>
    <message>
        <source>Больше не показывать</source>
        <translation>Never Show Again</translation>
    </message>
    <message>
        <source>Только избранное</source>
        <translation>Favourites Only</translation>
    </message>
    <message>
        <source>Значок в трее</source>
        <translation>Tray Icon</translation>
    </message>
    <message>
        <source>Следующая</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Предыдущая</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Приостановить показ</source>
        <translation>Pause the Slideshow</translation>
    </message>
    <message>
        <source>Продолжить показ</source>
        <translation>Resume the Slideshow</translation>
    </message>
    <message>
        <source>Начать показ</source>
        <translation>Start the Slideshow</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Значок поставить некуда: у этого рабочего стола нет трея. Кнопка закрытия окна по-прежнему закрывает программу.</source>
        <translation>There is nowhere to put the icon: this desktop has no system tray. The window's close button still closes the program.</translation>
    </message>
    <message>
        <source>Светлая и тёмная</source>
        <translation>Light and Dark</translation>
    </message>
</context>
</TS>

#!/usr/bin/python3
"""Writes help_data.cpp: the help page's texts.

Context help lines are "COLUMN|TEXT"; a key line is written "KEY~DESCRIPTION"
and laid out as the key (16 characters at most), a run of blanks up to column
18 of the line and the description. No line, of either help, may pass
LAST_COLUMN, the last one inside the help box. Runs
of four or more equal bytes become 0xFF n c. "@T title" opens a list with its
three-line title box, "--" is the divider rule and "" an empty line. Each list
is padded with empty lines to its line count.

Usage: make_help.py > help_data.cpp
"""
import sys

LENGTHS = [50, 249, 76, 32, 50, 32, 32, 81, 32, 61, 32, 32, 47, 32, 32, 0]

# The help box's frame stands in columns 1 and 78 of the 80-column page, in
# both skins; the adaptive layout draws the same 80 columns inside a wider
# box and clears what lies right of them. A line's text ends at column 77,
# or it covers the frame or is cut.
LAST_COLUMN = 77
# The Windows help's lines start at this column.
PORT_COLUMN = 3


def box(title, col):
    n = len(title) + 4
    return [(col, bytes([139] + [134] * n + [138])),
            (col, bytes([132]) + b"  " + title.encode() + b"  " + bytes([145])),
            (col, bytes([137] + [143] * n + [150]))]


def key(col, k, d, width=18):
    # The key, blanks to the description column and the description.
    # Encoded apart, so the key's run of blanks stays its own run. At least
    # two blanks follow the key: the skin's cards split a line there.
    if len(k) > width - 2:
        sys.exit("key column too wide: " + k)
    fits(col, width + len(d), k)
    return (col, runs(k.encode() + b" " * (width - len(k))) + runs(d.encode()))


def fits(col, length, text):
    if col + length - 1 > LAST_COLUMN:
        sys.exit("help line too long: " + text)


def parse(src):
    out = []
    for line in src[1:].rstrip("\n").split("\n"):
        if line.startswith("@T "):
            _, col, title = line.split(" ", 2)
            for c, b in box(title, int(col)):
                fits(c, len(b), title)
                out.append((c, runs(b)))
            out.append((0, "newline"))
        elif line == "--":
            fits(2, 76, "the divider rule")
            out.append((2, "divider"))
        elif line == "":
            out.append((0, "newline"))
        else:
            col, text = line.split("|", 1)
            if text.startswith("!7"):
                fits(int(col), len(text) - 2, text)
                out.append((int(col), bytes([0xFE, 7]) + runs(text[2:].encode())))
            elif "~" in text:
                k, d = text.split("~", 1)
                out.append(key(int(col), k, d))
            else:
                fits(int(col), len(text), text)
                out.append((int(col), runs(text.encode())))
    return out


def runs(b):
    out = bytearray()
    i = 0
    while i < len(b):
        j = i
        while j < len(b) and b[j] == b[i] and j - i < 255:
            j += 1
        n = j - i
        if n >= 4 and b[i] != 0xFE:
            out += bytes([0xFF, n, b[i]])
        else:
            out += b[i:j]
        i = j
    return bytes(out)


GLOBAL = """

3|Global Keys.
7|(On the MIDI page only the F1-F12 keys are global.)
5|F1~Help (this screen)
5|F2~Pattern editor; on it, its options
5|F3, F4~Sample list, instrument list
5|F5~Info page; plays the song if none sounds
5|F6~Play current pattern
5|F7~Play from mark or cursor
5|F8~Stop playback
5|F9, Ctrl-L, R~Load module
5|F10, Ctrl-W~Save module; Ctrl-S there as Filename, else .vl or asks
5|F11~Order list; again: its other panel
5|F12~Song variables
5|Shift-F1~MIDI settings
5|Ctrl-F1~Keyboard information
5|Ctrl-F3, Ctrl-F4~Sample or instrument library
5|Ctrl-F5~Play song
5|Shift-F5~Driver screen
5|Shift-F6~Play from current order
5|Shift-F9~Message editor
5|Ctrl-F12~Palette configuration
5|Alt-F1 - Alt-F8~Mute or unmute channel 1-8
5|Alt-F11~Order update on or off
5|{, }~Song speed down or up, also while playing
5|[, ]~Global volume down or up while playing
5|Ctrl-M~Mouse off or on (no message says so)
5|Ctrl-N, Ctrl-Q~New song; quit
5|Esc~Main menu (sample, instrument browser: back)
5|Ctrl-O~Open a module with the file dialog
5|Ctrl-I, Ctrl-G~Release the audio device
5|Ctrl-Shift-G~Switch look
"""

ORDER_KEYS = """
3|Order Keys.
5|N~ Insert next pattern 
5|0-9~Enter pattern number
5|-~End of song mark (---)
5|+~Skip mark (+++)
5|Ins~Insert an end mark, the rest move down
5|Del~Delete the entry, the rest move up
5|Up, Down~Previous or next order
5|PgUp, PgDn~Move 16 orders
5|Home, End~First order or the end of the song
5|Left, Right~Digit that the next number goes to
5|G~Edit this order's pattern
5|Space, Ctrl-F7~Play this order next while the song plays
5|Alt-R~Renumber patterns in the order of use
5|Tab~To channel 1 (Shift-Tab: channel 33)
--
"""

PAN_KEYS = """3|Panning Keys.
5|L~Set panning fully left
5|M~Set panning to the middle
5|R~Set panning fully right
5|S~Set surround sound
5|Space~Mute or unmute, then the next channel
5|Left, Right~Panning by 1 (Ctrl: 2, Shift: 4)
5|Home, End~Panning fully left or fully right
5|0-9~Type a panning, Enter sets it
5|Up, Down~Previous or next channel
5|PgUp, PgDn~Move 8 channels
5|Tab~Other column, then the order list
5|F11~Show the channel volumes
"""

VOLUME_KEYS = """3|Channel Volume Keys.
5|Left, Right~Volume by 1 (Ctrl: 2, Shift: 4)
5|Home, End~Volume 0 or 64
5|0-9~Type a volume, Enter sets it
5|Up, Down~Previous or next channel
5|PgUp, PgDn~Move 8 channels
5|Tab~Other column, then the order list
5|F11~Show the channel panning
"""

ORDER_NOTES = """--
3|Order List Notes.
7|The order list holds up to 256 entries. Each entry
7|names the pattern played at that position of the song.
7|Entries marked +++ are skipped during playback and
7|the entry --- ends the song. Patterns that are not
7|in the order list can still be edited and played (F6).
--
3|Mouse.
5|Wheel~Move the order cursor
5|Click a bar~Select the channel and set its value
5|Drag a bar~Change the channel's value
"""


def order_list(title, panel):
    return "\n@T 29 " + title + ORDER_KEYS + panel + ORDER_NOTES


CONTEXT0 = order_list("Order List and Panning", PAN_KEYS)
CONTEXT4 = order_list("Order List and Channel Volume", VOLUME_KEYS)

CONTEXT1 = """
@T 31 Pattern Edit
3|Summary of Effects.
7|Volume Column effects.
9|Ax Fine volume slide up by x
9|Bx Fine volume slide down by x
9|Cx Volume slide up by x
9|Dx Volume slide down by x
9|Ex Pitch slide down by x
9|Fx Pitch slide up by x
9|Gx Slide to note with speed x
9|Hx Vibrato with depth x
--
7|General effects.
9|Axx Set song speed (hex)
9|Bxx Jump to order (hex)
9|Cxx Break to row xx (hex) of next pattern
9|D0x Volume slide down by x
9|Dx0 Volume slide up by x
9|DFx Fine volume slide down by x
9|DxF Fine volume slide up by x
9|Exx Pitch slide down by xx
9|EFx Fine pitch slide down by x
9|EEx Extra fine pitch slide down by x
9|Fxx Pitch slide up by xx
9|FFx Fine pitch slide up by x
9|FEx Extra fine pitch slide up by x
9|Gxx Slide to note with speed xx
9|Hxy Vibrato with speed x, depth y
9|Ixy Tremor with ontime x and offtime y
9|Jxy Arpeggio with halftones x and y
9|Kxx Dual command: H00 and Dxx
9|Lxx Dual command: G00 and Dxx
9|Mxx Set channel volume to xx (0->40h)
9|N0x Channel volume slide down by x
9|Nx0 Channel volume slide up by x
9|Oxx Set sample offset to yxx00h, y set with SAy
9|P0x Panning slide to right by x
9|Px0 Panning slide to left by x
9|Qxy Retrigger note every y ticks with volume modifier x
9|Rxy Tremolo with speed x, depth y
9|!7S0x Set filter
9|!7S1x Set glissando control
9|!7S2x Set finetune
9|S3x Set vibrato waveform to type x
9|S4x Set tremolo waveform to type x
9|S5x Set panbrello waveform to type x
9|S6x Pattern delay for x ticks
9|S70 Past note cut
9|S71 Past note off
9|S72 Past note fade
9|S73 Set new note action to note cut
9|S74 Set new note action to continue
9|S75 Set new note action to note off
9|S76 Set new note action to note fade
9|S77 Turn off volume envelope
9|S78 Turn on volume envelope
9|S79 Turn off panning envelope
9|S7A Turn on panning envelope
9|S7B Turn off pitch envelope
9|S7C Turn on pitch envelope
9|S8x Set panning position
9|S91 Set surround sound
9|SAy Set high value of sample offset yxx00h
9|SB0 Set loopback point
9|SBx Loop x times to loopback point
9|SCx Note cut after x ticks
9|SDx Note delay for x ticks
9|SEx Pattern delay for x rows
9|SFx Set parameterised MIDI macro
9|T0x Tempo slide down by x
9|T1x Tempo slide up by x
9|Txx Set tempo to xx (20h->0FFh)
9|Uxy Fine vibrato with speed x, depth y
9|Vxx Set global volume to xx (0->80h)
9|W0x Global volume slide down by x
9|Wx0 Global volume slide up by x
9|Xxx Set panning position (0->0FFh)
9|Yxy Panbrello with speed x, depth y
9|Zxx MIDI macros
--
3|Pattern Edit Keys.
5|Grey +,-~Next or previous pattern
5|Shift-Grey +,-~Next or previous 4 patterns
5|Ctrl-Grey +,-~Pattern of the next or previous order
5|0-9~Change octave or volume or instrument
5|0-9, A-F~Change effect value
5|A-Z~Change effect
5|. (Period)~Clear field(s)
5|Spacebar~Repeat last note; Comma picks its fields
5|Enter~Take this cell's values for the next entries
5|, (Comma)~Write this field with new notes or not
5|<, >~Decrease or increase instrument
5|;, '~Decrease or increase instrument
5|Ctrl-Up, Down~Decrease or increase instrument
5|Backspace~Back one entry step
5|Alt-0 - Alt-9~Rows the cursor moves after an entry
5|Alt-Backspace~Back to the pattern as last stored
5|F2~Pattern editor options
5|Ctrl-F2~Set pattern length
--
3|Note Entry.
5|Z-M, Q-P~Enter notes of two octaves and more
5|Shift-notes~Chord: each note one channel right
5|1~Note cut (^^^)
5|`~Note off (===)
5|4~Play note under cursor
5|8~Play row
5|Keypad / *~Decrease or increase the octave
5|Caps Lock held~Notes are heard, not entered
--
3|Cursor Movement.
5|Up, Down~Move by the cursor step
5|Left, Right~Move to the next field
5|Tab~Next channel
5|Shift-Tab~Start of channel, then previous channel
5|Home~First field, first channel, then row 0
5|End~Last field, last channel, then last row
5|PgUp, PgDn~Move one major highlight up or down
5|Shift-PgUp, PgDn~The same, centred (Adaptive layout off)
5|Ctrl-PgUp, PgDn~Top or bottom of pattern
5|Ctrl-Home, End~Move up or down one row
5|Alt-Home, End~Move one minor highlight up or down
5|Alt-Up, Down~Scroll by one row (Adaptive layout off)
5|Alt-Left, Right~Previous or next channel
--
3|Block Functions.
5|Shift-Arrows~Mark a block as the cursor moves
5|Shift-PgUp, PgDn~Mark a block one major highlight up or down
5|Alt-B~Mark beginning of block
5|Alt-E~Mark end of block
5|Alt-D~Quick mark lines (again: twice as many)
5|Alt-L~Mark entire column or pattern
5|Alt-U~Unmark block or release clipboard
5|Alt-C~Copy block
5|Alt-Z~Cut block
5|Alt-P~Paste data, the rows below move down
5|Alt-O~Overwrite with data
5|Alt-M~Mix clipboard into empty cells (again: fields)
5|Alt-Y~Swap block with the area at the cursor
5|Alt-Q~Raise notes by a semitone
5|Alt-A~Lower notes by a semitone
5|Alt-S~Set instrument
5|Alt-V~Set volume to the last one entered
5|Alt-W~Wipe volume or panning not next to a note
5|Alt-K~Slide volume or panning column (again: wipe)
5|Alt-X~Slide effect value (again: wipe effects)
5|Alt-J~Volume amplifier
5|Alt-F~Double block length
5|Alt-G~Halve block length
5|Ctrl-Ins, Del~Roll the block's rows down or up
5|Ins~Insert a row in this channel
5|Del~Delete a row from this channel
5|Alt-Ins~Insert a row in all channels
5|Alt-Del~Delete a row from all channels
--
3|Track View Functions (Adaptive layout off).
5|Alt-T~Cycle current track's view
5|Alt-R~Clear all track views
5|Alt-H~Toggle track view divisions
5|Ctrl-0~Deselect current track
5|Ctrl-1 - Ctrl-5~View current track in scheme 1-5
5|Ctrl-Shift-1 - 4~Screen of tracks in scheme 2-5
5|Ctrl-Left, Right~Move left or right between tracks
5|Ctrl-T~Track views follow the cursor or not
--
3|Playback Functions.
5|F7~Play from mark or cursor
5|Ctrl-F6~Play from current row
5|Ctrl-F7~Set or clear playback mark
5|Alt-F9, \\~Toggle current channel
5|/~Toggle current channel, then next channel
5|?~Previous channel, then toggle it
5|Alt-F10~Solo current channel
5||~Solo current channel, then next channel
5|Alt-\\~Unmute all but channels muted in the song or order list
5|{, }~Song speed down or up, also while playing
5|[, ]~Global volume down or up while playing
5|Scroll Lock~Toggle playback tracing
5|Alt-Scroll Lock~Toggle MIDI input
--
3|Miscellaneous Keys.
5|Ctrl-C~Toggle centralise cursor
5|Ctrl-H~Toggle current row highlight
5|Ctrl-V~Default volumes flag on or off; the status line says so
5|Ctrl-Z~Change MIDI playback trigger
5|Ctrl-J~Fast volume: Alt-J, Alt-I scale by a set percent
--
3|Volume Column.
7|Values 0-64 set the volume of the note. Letters A-H
7|select the effects listed above. Press the letter key
7|in the volume column to enter an effect, and ` there
7|to switch between entering volumes and panning.
--
3|Row Highlights.
7|The row highlight options colour every minor and
7|major row; set them on the options page (F2 on this
7|page). A value of zero turns a highlight off.
--
3|MIDI Input.
5|Note on~Enter the note in a free channel
5|Note off~Enter a note off when recording them
5|Aftertouch~Change the volume of the playing note
5|Program change~Select the instrument
7|The MIDI settings decide whether the velocity sets
7|the volume. While the song plays, a note delay is
7|written with each note when its setting says so: on
7|the row being played it keeps the tick the note was
7|played on, on another row it is speed - 1 ticks, at
7|most 15. Note offs are recorded, when their setting
7|says so, only while the song plays with tracing on.
--
3|Multichannel Mode.
5|Alt-N~Add or remove the channel (twice: choose)
7|Each channel added takes a new note in turn, so that
7|chords can be played from a MIDI keyboard or the
7|computer keyboard.
--
3|Templates.
5|Alt-I~Cycle the template mode
5|:~Template mode off
7|Template modes stamp the clipboard at each new note,
7|transposed to the note entered: over the pattern,
7|into its empty fields, with the clipboard's fields
7|on top, or its notes alone.
--
3|Track Views.
7|Each track can be shown in one of five views, from a
7|full cell down to a single note column. With the
7|Adaptive layout off (window menu), track views in use
7|are shown left of the pattern.
--
3|Undo.
5|Ctrl-Backspace~Open the undo list
7|The undo list keeps the last ten changes. Choose an
7|entry to bring the pattern back to its state before
7|that change.
"""

CONTEXT2 = """
@T 31 Sample List
3|Sample List Keys.
5|Up, Down~Move up or down through samples
5|PgUp, PgDn~Move 16 samples up or down
5|Ctrl-PgUp, PgDn~Move to top or bottom of list
5|Enter~Load new sample (sample browser)
5|Note keys~Play the sample
5|Space~Play the last note again
5|< >~Decrease or increase playback channel
5|`~Solo the sample on or off
5|Home~Edit sample name (End: back to the list)
5|Tab~Move between options
5|Ctrl-Keypad +,-~C5 speed up or down a semitone
5|Alt-Keypad +,-~Double or halve the C5 speed
--
3|Sample Commands.
5|Alt-A~Convert signed to or from unsigned
5|Alt-B~Pre-loop cut sample
5|Alt-C~Clear sample name and file name
5|Alt-D~Delete sample
5|Alt-E~Resize sample with interpolation
5|Alt-F~Resize sample without interpolation
5|Alt-G~Reverse sample
5|Alt-H~Centralise sample
5|Alt-I~Invert sample
5|Alt-J~Scale the global volume of all samples
5|Alt-L~Post-loop cut sample
5|Alt-M~Amplify sample
5|Alt-N~Toggle multichannel playback
5|Alt-O~Save current sample to disk
5|Alt-Q~Convert between 8 and 16 bits
5|Alt-R~Replace current sample in song
5|Alt-S~Swap sample in song
5|Alt-T~Save current sample to disk (S3I)
5|Alt-W~Save current sample to disk (wave)
5|Alt-X~Exchange sample slots; the notes keep theirs
5|Alt-Ins~Insert sample slot
5|Alt-Del~Remove sample slot
--
3|Sample Settings.
5|C5 Speed~Playback rate of middle C
5|Loop~Off, on forwards or ping pong
5|Loop Begin~First frame of the loop
5|Loop End~Frame after the loop
5|Sustain Loop~Used while the key is held
5|Default Volume~Volume of a new note
5|Global Volume~Scales every note of the sample
5|Default Pan~Panning of a new note
5|Vibrato Speed~Rate of automatic vibrato
5|Vibrato Depth~Depth of automatic vibrato
5|Vibrato Rate~Sweep to full depth
--
3|Loops.
7|A loop repeats the frames from its start to its end
7|while the note plays. The sustain loop is used while
7|the note is held and gives way to the normal loop at
7|the note off.
--
3|Vibrato Waveforms.
5|Sine~Smooth vibrato
5|Ramp down~Falling saw tooth
5|Square~Alternating between two pitches
5|Random~Random pitch changes
--
3|Mouse.
5|Click a sample~Select it; right of its name: play it
5|Drag a slider~Change the value
5|Click a number~Left: one lower, right: one higher
5|Wheel~Move up or down through samples
"""

CONTEXT7 = """
@T 29 Instrument List
3|Instrument List Keys.
5|Up, Down~Move up or down through instruments
5|PgUp, PgDn~Move 16 instruments up or down
5|Ctrl-PgUp, PgDn~Move to top or bottom of list
5|Enter~Load new instrument
5|Spacebar~Edit instrument name
5|Note keys~Play the instrument
5|Tab~Move between options
5|Alt-C~Clear instrument name and file name
5|Alt-D~Delete instrument and the samples it plays
5|Alt-J~Scale the global volume of all instruments
5|Alt-N~Toggle multichannel playback
5|Alt-O~Save current instrument to disk
5|Alt-P~Copy an instrument into this one
5|Alt-R~Replace current instrument in song
5|Alt-S~Swap instrument in song
5|Alt-U~Notes playing its samples now play it
5|Alt-W~Wipe instrument to a blank one (in list)
5|Alt-X~Exchange instrument slots; the notes keep theirs
5|Alt-Ins~Insert instrument slot
5|Alt-Del~Remove instrument slot
5|Alt-< >~Decrease or increase playback channel
--
3|Note Translation.
5|Up, Down~Move through the table
5|PgUp, PgDn~Move 12 notes through the table
5|Home, End~First or last note of the table
5|Left, Right~Note, octave or sample column
5|Note keys~Enter the note with the sample number
5|0-9~Enter the octave or the sample number
5|Space, .~Enter the sample number, or none
5|Enter~Pick up the sample number of this note
5|< >~Decrease or increase sample number
5|Alt-Up, Down~Transpose all notes by a semitone
5|Alt-A~Every note plays itself on this sample; its name too
5|Alt-N~One note above the note before
5|Alt-P~One note below the note after
5|Alt-Ins, Del~Move the whole table down or up
--
3|Envelope Keys.
5|Enter~Start or end node editing (Edit)
5|Left, Right~Select a node; when editing move it
5|Ctrl-Left, Right~Select a node
5|Up, Down~When editing change node value
5|Alt-Up, Down~When editing change value by 8
5|PgUp, PgDn~When editing change value by 8
5|Alt-Left, Right~When editing move a node by 16
5|Home, End~When editing move to first or last tick
5|Ins~Insert a node after this one
5|Del~Delete this node
5|Tab~Instrument list; when editing move by 16
5|Alt-1 - Alt-0~Store the envelope in copy 1-0
5|0-9~Take the envelope of that copy
5|Ctrl-Z, Ctrl-Y~Undo or redo the last mouse edit
--
3|Settings.
5|New Note Action~What happens to a playing note
5|Duplicate Check~When a note repeats itself
5|Fadeout~Speed of the fade
5|Pitch-Pan Center~Note at which panning stays
5|Volume Swing %~Variation of note volume
5|Pan swing~Variation of note panning
5|Default Cutoff~Initial filter frequency
5|MIDI Channel~Channel for MIDI output
--
3|Envelopes.
7|Each instrument has a volume, a panning and a pitch
7|envelope of up to 25 nodes, with a loop and a sustain
7|loop. The pitch envelope can drive the filter instead.
--
3|Mouse.
5|Click a node~Select it and drag it
5|Click the graph~Add a node there and drag it
5|Right-click~Delete the node
5|Wheel~Change the instrument, or the table row
"""

CONTEXT9 = """
@T 31 Info Page
3|Info Page Keys.
5|Insert~Split the current window in two
5|Delete~Delete current window
5|Tab~Move to next window
5|Shift-Tab~Move to previous window
5|PgUp, PgDn~Change current window type
5|Alt-Up, Down~Move divider between windows
5|Up, Down~Select channel
5|Left, Right~Select channel
5|Home, End~First or last channel
5|Q~Mute or unmute current channel
5|S~Solo or unsolo current channel
5|Alt-F9, Alt-F10~Mute or solo current channel
5|Space~Mute and move to next channel
5|G~Go to pattern being played
5|V~Level bars: amplitude or volume (plain look)
5|I~Toggle instrument names
5|Alt-R~Reverse output channels
5|Alt-S~Toggle the song's stereo
5|+, -~Next or previous order while playing
5|Ctrl-F~A single window fills the screen
5|Alt-F12~Spectrum page
--
3|Window Types.
5|Channels~Level, sample and panning of each
5|Pattern~Pattern being played, 5 to 64 channels
5|Totals~Active channels and global volume
5|Notes~Notes playing on each channel
5|Voices~Frequency, volume and panning of each
--
3|Window Details.
7|The channel window shows the level, the sample and
7|the panning of every channel; with instrument names
7|on it names the instrument. The seven pattern views
7|show the pattern being played and follow the
7|playback row. The voices window lists frequency,
7|position, volumes, envelopes and panning, one line
7|per channel.
--
3|Level Bars.
7|The level bars show how loud each channel is heard;
7|in the plain look V shows the volume of its voice
7|instead.
--
3|Mouse.
5|Wheel~Select channel
5|Click a channel~Select it (Hi-Res look)
5|Click a tab~Channels, Scopes, Focus, Master L/R, Demo (Hi-Res look)
5|Ctrl-wheel~Channel zoom of the window (Hi-Res look)
--
3|Channel Display.
7|In the plain look a muted channel shows its number
7|only when selected.
7|Channels that play no note show no sample name.
7|Surround channels show Surround in place of the
7|panning. The totals window shows the number of
7|active channels and the global volume.
"""

CONTEXT12 = """
@T 29 Message Editor
3|Message Keys.
7|The message opens for reading; Enter starts editing.
5|Enter~Start editing; while editing: new line
5|Esc~Stop editing (else: main menu)
5|Up, Down~Scroll, or move up or down a line
5|PgUp, PgDn~Scroll, or move, 35 lines
5|Left, Right~Move the cursor
5|Home, End~Start or end of line
5|Tab~Insert 8 spaces
5|Ins~Insert a space
5|Del~Delete the character at the cursor
5|Backspace~Delete the character before it
5|Ctrl-Y~Delete line
5|Alt-C~Clear message (asks first)
5|Ctrl-T~Switch the message font
--
3|Editing.
7|The message is stored with the song and shown when it
7|is loaded. A line longer than 74 characters breaks at
7|its last space, or after 75 characters. Typing stops
7|at 7,998 characters.
--
3|Extended Characters.
5|Alt-keypad code~Type the character of that code (32-255)
7|While editing, hold Alt, type the code on the keypad
7|and let Alt go.
--
3|Mouse.
5|Wheel~Scroll, or move up or down a line
"""

PORT = """WINDOWS HELP

PgUp / PgDn           Scroll one page
Wheel / Up / Down     Scroll help
Home / End            First or last line
Tab                   Switch to the VL help
Esc                   Close help

INTERFACE

Ctrl-Shift-G          Switch Ferrow / Hi-Res; remembered next launch
Alt-Enter             Toggle full screen
Alt-Space             System menu: skin, CRT, zoom, keyboard profile
Esc                   Main menu; Esc again goes back to the page
Ctrl-F12              Palette configuration
Ctrl-F1               Keyboard information
Ctrl-M                Mouse off or on (no message says so)
Click                 Pick a field, a button or a list entry
Wheel                 Scroll the list under the pointer
                      (pattern rows follow the cursor step)

INSTRUMENT ENVELOPES

Drag a node           Move it; the neighbours stay in order
Click the graph       Insert a node there
Right-click node      Delete the node
Alt-drag              A curve of new nodes (Hi-Res look)
                      Playing voices are marked on the graph

PATTERN EDITOR - F2

Click a cell          Move the cursor to the field
Drag                  Mark a block (Hi-Res look)
Shift-click           Mark from the cursor to here (Hi-Res look)
Right-click a cell    Block, effect and channel menu (Hi-Res look)
Middle-drag           Pull the pattern along (Hi-Res look)
Double-click header   Mute or unmute the channel
Ctrl-wheel            Channel width and count (Adaptive layout)
Shift-, Alt-wheel     Scroll the channels in view (Adaptive layout)
Shift-, Alt-wheel     Cursor one channel a notch (Adaptive layout off)
                      (the view follows at its edge)
Ctrl-Shift-L          Default volumes flag on or off (modern keys)
Ctrl-Shift-M          Change MIDI playback trigger (modern keys)
Ctrl-Shift-C          Toggle centralise cursor (modern keys)

MIXER - F5

Mute button           Mute or unmute the channel (Hi-Res look)
Solo button           Solo the channel (Hi-Res look)
Drag a volume bar     Volume of the selected channels (Hi-Res look)
Drag the master       Change the mix volume (Hi-Res look)
Wheel on the master   Mix volume by 4 a notch, Ctrl: 1 (Hi-Res look)
Tab                   Next Info page window
Alt-F12               Spectrum page; Esc goes back

DEMO AND NFO

Ctrl-Shift-D          Start or stop the demo view
[ NFO ] button        Open the NFO viewer (Hi-Res look, help page)
Wheel on NFO          Scroll the NFO text (Hi-Res look)
Ctrl-wheel on NFO     Zoom the NFO text (Hi-Res look)
F                     Fit the NFO text to the window

AUDIO AND EXPORT

Shift-F5              Open Driver Screen
                      Output backend (waveOut, WASAPI or ASIO),
                      device, buffer size and peak protection
Ctrl-I                Release the output; playback reopens it
F8                    Stop playback
Alt-F11               Order update on or off (pattern repeats)
File Menu             Render WAV

FILES

F9                    Load module
F10                   Save module as
Ctrl-S                Save to the song's .vl file at once
                      (a new or imported song: the Save dialog;
                      on the Save Module page: as its Filename)
Ctrl-O                Open a module with the file dialog
Ctrl-N                New song
Ctrl-Q                Quit
File Menu             Online catalog
Backspace             Parent folder in the online catalog


CRT DISPLAY
Ctrl-Shift-R          Toggle selected CRT filter
The CRT filter draws the screen as on a tube monitor
with scan lines, a soft glow and a slight curve.
It only changes the picture; input is not affected.
The filter is remembered for the next launch.
Choose the filter in the display settings.
"""


def c_bytes(b):
    return "".join("\\x%02X" % x for x in b)


def main():
    lists = {0: CONTEXT0, 1: CONTEXT1, 2: CONTEXT2, 4: CONTEXT4, 7: CONTEXT7, 9: CONTEXT9, 12: CONTEXT12}
    w = sys.stdout.write
    w("// Generated by make_help.py; edit the script, not this file.\n")
    w('#include "ui/pages/help_page.hpp"\n\nnamespace vl::ui {\nnamespace {\n\n')
    w('const unsigned char divider[] = "\\xFF\\x4C\\x9A";\nconst unsigned char newline[] = "";\n\n')

    def emit(name, lines, count):
        if len(lines) > count:
            sys.exit("%s: %d lines, more than %d" % (name, len(lines), count))
        lines = lines + [(0, "newline")] * (count - len(lines))
        texts = []
        for i, (col, t) in enumerate(lines):
            if isinstance(t, str):
                texts.append((col, t))
            else:
                tn = "%s_%d" % (name.replace("ptrs", "_"), i)
                tn = tn.replace("__", "_")
                w('const unsigned char %s[] = "%s";\n' % (tn, c_bytes(t)))
                texts.append((col, tn))
        w("const HelpLine %s[%d] = {\n" % (name, count))
        for col, tn in texts:
            w("    {%d, %s},\n" % (col, tn))
        w("};\n\n")

    glob = parse(GLOBAL)
    emit("nohelpcontext", glob, 32)
    for n, src in lists.items():
        emit("helpcontext%dptrs" % n, parse(src), LENGTHS[n])
    port = PORT.rstrip("\n").split("\n")
    if len(port) != 94:
        sys.exit("Windows help: %d lines" % len(port))
    for line in port:
        fits(PORT_COLUMN, len(line), line)
    w("}  // namespace\n\n")
    w("const std::array<const HelpLine*, 16> original_help_contexts{\n")
    for k in range(15):
        w("    %s,\n" % ("helpcontext%dptrs" % k if k in lists else "nohelpcontext"))
    w("    nullptr};\n\n")
    w("const std::array<uint32_t, 16> original_help_lengths{%s};\n\n" % ", ".join(map(str, LENGTHS)))
    w("const std::array<const char*, 94> port_help_lines{\n")
    for line in port:
        w('    "%s",\n' % line.replace("\\", "\\\\").replace('"', '\\"'))
    w("};\n\n}  // namespace vl::ui\n")


main()

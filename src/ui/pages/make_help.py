#!/usr/bin/python3
"""Writes help_data.cpp: the help page's texts.

Context help lines are "COLUMN|TEXT"; a key line is written "KEY~DESCRIPTION"
and laid out as the key, a run of blanks up to column 18 of the line and the
description. Runs of four or more equal bytes become 0xFF n c. "@T title"
opens a list with its three-line title box, "--" is the divider rule and ""
an empty line. Each list is padded with empty lines to its line count.

Usage: make_help.py > help_data.cpp
"""
import sys

LENGTHS = [50, 249, 76, 32, 50, 32, 32, 81, 32, 61, 32, 32, 47, 32, 32, 0]


def box(title, col):
    n = len(title) + 4
    return [(col, bytes([139] + [134] * n + [138])),
            (col, bytes([132]) + b"  " + title.encode() + b"  " + bytes([145])),
            (col, bytes([137] + [143] * n + [150]))]


def key(col, k, d, width=18):
    # The key, blanks to the description column and the description.
    # Encoded apart, so the key's run of blanks stays its own run.
    return (col, runs(k.encode() + b" " * max(width - len(k), 1)) + runs(d.encode()))


def parse(src):
    out = []
    for line in src[1:].rstrip("\n").split("\n"):
        if line.startswith("@T "):
            _, col, title = line.split(" ", 2)
            out += [(c, runs(b)) for c, b in box(title, int(col))] + [(0, "newline")]
        elif line == "--":
            out.append((2, "divider"))
        elif line == "":
            out.append((0, "newline"))
        else:
            col, text = line.split("|", 1)
            if text.startswith("!7"):
                out.append((int(col), bytes([0xFE, 7]) + runs(text[2:].encode())))
            elif "~" in text:
                k, d = text.split("~", 1)
                out.append(key(int(col), k, d))
            else:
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

5|F1~Help (this screen)
5|F2~Pattern editor
5|F3~Sample list
5|F4~Instrument list
5|F5~Info page
5|F6~Play current pattern
5|F7~Play from mark or cursor
5|F8~Stop playback
5|F9~Load module
5|F10~Save module
5|F11~Order list and panning
5|F12~Song variables
5|Ctrl-F5~Play song
5|Shift-F6~Play from current order
5|Shift-F9~Message editor
5|Ctrl-S~Save current module
5|Ctrl-N~New song
5|Ctrl-Q~Quit
5|Esc~Main menu
5|Alt-F9~Toggle current channel
5|Alt-F10~Solo current channel
5|Ctrl-Alt-F9~Unmute all channels
5|Grey +,-~Next or previous pattern
5|Ctrl-Shift-G~Switch look
5|Ctrl-F9~Toggle current channel
5|Ctrl-Alt-N~Clear the song's message
5|Ctrl-P~Calculate song length
5|Shift-F5~Driver screen
5|Ctrl-F1~Pattern editor options
"""

CONTEXT0 = """
@T 29 Order List and Panning
3|Order Keys.
5|N~ Insert next pattern 
5|0-9~Enter pattern number
5|-~End of song mark
5|+~Skip to next order mark
5|Ins~Insert a pattern
5|Del~Delete a pattern
5|Tab~Move to panning of channel 1
5|Enter~Select pattern for editing
5|G~Go to the pattern
5|< >~Previous or next sample
5|Ctrl-F7~Set next order to play
5|Ctrl-B~Mark order for loop
--
3|Panning Keys.
5|L~Set panning fully left
5|M~Set panning to the middle
5|R~Set panning fully right
5|S~Set surround sound
5|Space~Toggle channel mute
5|F9~Toggle channel on or off
5|F10~Solo current channel
5|Left, Right~Change panning
5|Home, End~Extreme panning
5|Alt-Left~Move to channel volume
5|Up, Down~Previous or next channel
--
3|Order List Notes.
7|The order list holds up to 256 entries. Each entry
7|names the pattern played at that position of the song.
7|Entries marked +++ are skipped during playback and
7|the entry --- ends the song; playback then starts
7|again from the first order.
7|Patterns that are not in the order list are kept in
7|the module and can still be edited and played with F6.
--
3|Mouse.
5|Click~Move the cursor to the entry
5|Wheel~Scroll the order list
5|Drag a slider~Change the channel's value
5|Click a channel name~Select the channel
--
3|Display.
7|The left column shows the order numbers, the next
7|column the pattern of each order. Sliders on the
7|right show the value of each of the 64 channels.
"""

CONTEXT4 = CONTEXT0.replace("Order List and Panning", "Order List and Channel Volume").replace(
    "3|Panning Keys.", "3|Channel Volume Keys.").replace("5|L~Set panning fully left", "5|0-9~Enter channel volume")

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
5|Shift +,-~Next or previous 4 patterns
5|Ctrl +,-~Next or previous order's pattern
5|0-9~Change octave or volume or instrument
5|0-9, A-F~Change effect value
5|A-Z~Change effect
5|. (Period)~Clear field(s)
5|1~Note cut (^^^)
5|`~Note off (===)
5|Spacebar~Use last note, instrument, volume and effect
5|Enter~Get default note, instrument, volume and effect
5|<, >~Decrease or increase instrument
5|Ctrl-Up, Down~Change instrument
5|Shift-Up, Down~Mark block
5|Shift-Left, Right~Mark block
5|Alt-Enter~Play row with all channels
5|Alt-Space~Play row with this channel
5|4~Play note under cursor
5|8~Play row
5|Ctrl-Backspace~Undo
--
3|Track View Functions.
5|Alt-T~Cycle current track's view
5|Alt-R~Clear all track views
5|Alt-H~Toggle track view divisions
5|Ctrl-0~Deselect current track
5|Ctrl-1 - Ctrl-5~View current track in scheme 1-5
5|Ctrl-Left, Right~Move left or right between tracks
--
3|Miscellaneous Keys.
5|Ctrl-F1~Pattern editor options
5|Ctrl-F2~Set pattern length
5|Alt-F2~Pattern editor options
5|Ctrl-F7~Set play mark
5|Tab~Next channel
5|Shift-Tab~Previous channel
5|Home~Start of line, pattern, channel
5|End~End of line, pattern, channel
5|PgUp, PgDn~Move up or down a page
5|Ctrl-PgUp, PgDn~Top or bottom of pattern
5|Ctrl-Home, End~Move up or down one row
5|Ins~Insert a row in this channel
5|Del~Delete a row from this channel
5|Alt-Ins~Insert a row in all channels
5|Alt-Del~Delete a row from all channels
5|Ctrl-C~Toggle centralise cursor
5|Ctrl-H~Toggle current row highlight
5|Ctrl-V~Toggle default volume display
5|Ctrl-Z~Change MIDI playback trigger
5|Alt-Enter~Store pattern data
5|Alt-Backspace~Revert pattern data
5|Ctrl-F~Show pattern data
--
3|Block Functions.
5|Alt-B~Mark beginning of block
5|Alt-E~Mark end of block
5|Alt-D~Quick mark lines
5|Alt-L~Mark entire column or pattern
5|Alt-U~Unmark block or release clipboard
5|Alt-Q~Raise notes by a semitone
5|Alt-A~Lower notes by a semitone
5|Alt-S~Set instrument
5|Alt-V~Set volume or panning
5|Alt-W~Wipe volume or panning not next to a note
5|Alt-K~Slide volume or panning column
5|Alt-J~Volume amplifier (with fadeout)
5|Alt-Z~Cut block
5|Alt-Y~Swap block
5|Alt-X~Slide effect value
5|Alt-C~Copy block
5|Alt-P~Paste data
5|Alt-O~Overwrite with data
5|Alt-M~Mix each row from clipboard with pattern data
5|Alt-N~Toggle multichannel mode
5|Alt-G~Double block length
5|Alt-F~Halve block length
5|Alt-I~Select template mode
5|Ctrl-Alt-X~Slide effect and parameter
--
3|Playback Functions.
5|4~Play note under cursor
5|8~Play row
5|Ctrl-F6~Play from current row
5|Ctrl-F7~Set or clear playback mark
5|Alt-F9~Toggle current channel
5|Alt-F10~Solo current channel
5|Scroll Lock~Toggle playback tracing
5|Ctrl-Scroll Lock~Toggle MIDI input
--
3|Note Entry.
5|Q-P, A-L, Z-M~Enter notes of two octaves
5|Shift-notes~Enter notes one octave higher
5|/ and *~Decrease or increase the octave
5|Ctrl-Q, A~Step the note up or down
5|Caps Lock~Play notes without entering them
--
3|Cursor Movement.
5|Up, Down~Move by the cursor step
5|Left, Right~Move to the next field
5|Alt-Up, Down~Scroll the pattern by one row
5|Alt-Left, Right~Move to the next channel
5|Ctrl-Up, Down~Move to the previous or next note
5|Ctrl-Home~Move to the first row
5|Ctrl-End~Move to the last row
5|Shift-Home~Move to the first channel
5|Shift-End~Move to the last channel
--
3|Volume Column.
7|Values 0-64 set the volume of the note. Letters A-H
7|select the effects listed above; 128-192 set the
7|panning of the note from left to right. Press the
7|letter key in the volume column to enter an effect.
--
3|Row Highlights.
7|The row highlight options colour every minor and
7|major row; set them with Ctrl-F1 or in the song
7|variables. A value of zero turns a highlight off.
--
3|MIDI Input.
5|Note on~Enter the note in the current channel
5|Note off~Enter a note off when recording them
5|Controller~Enter the volume when recording it
5|Program change~Select the instrument
7|The MIDI settings decide whether velocity and
7|aftertouch are recorded and how ticks are quantized.
--
3|Multichannel Mode.
7|With multichannel mode on, each new note moves to the
7|next channel chosen for it (Alt-N chooses them), so
7|chords can be played from a MIDI keyboard or the
7|computer keyboard.
--
3|Templates.
5|Ctrl-Shift-T~Cycle the template mode
7|Template modes paste the clipboard at each new note:
7|as it is, over the notes, mixed with them, or
7|transposed to the note entered.
--
3|Track Views.
7|Each track can be shown in one of five views, from a
7|full cell down to a single note column. Track views
7|are shown left of the pattern when they are used.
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
5|Enter~Load new sample
5|Tab~Move between options
5|PgUp, PgDn~Move up or down through samples
5|Ctrl-PgUp, PgDn~Move to top or bottom of list
5|Alt-A~Convert signed to or from unsigned
5|Alt-B~Pre-loop cut sample
5|Alt-C~Clear sample name and file name
5|Alt-D~Delete sample
5|Alt-E~Resize sample with interpolation
5|Alt-F~Resize sample without interpolation
5|Alt-G~Reverse sample
5|Alt-H~Centralise sample
5|Alt-I~Invert sample
5|Alt-K~Post-loop cut sample
5|Alt-L~Post-loop cut sample
5|Alt-M~Amplify sample
5|Alt-N~Toggle multichannel playback
5|Alt-O~Save current sample to disk
5|Alt-P~Copy sample
5|Alt-Q~Toggle sample quality
5|Alt-R~Replace current sample in song
5|Alt-S~Swap sample in song
5|Alt-T~Save current sample to disk (raw)
5|Alt-V~Set default volume of all samples
5|Alt-W~Save current sample to disk (wave)
5|Alt-X~Exchange sample (only in sample list)
5|Alt-Y~Auto generate instrument
5|Alt-Z~Cross fade sample loop
5|Alt-Ins~Insert sample slot
5|Alt-Del~Remove sample slot
5|Space~Edit sample name
5|< >~Decrease or increase playback channel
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
3|Quality.
7|Samples are stored with 8 or 16 bits per frame.
7|Stereo samples keep one channel when loaded.
--
3|Mouse.
5|Click a sample~Select it
5|Double-click~Load a new sample
5|Drag a slider~Change the value
5|Wheel~Scroll the list
"""

CONTEXT7 = """
@T 29 Instrument List
3|Instrument List Keys.
5|Enter~Load new instrument
5|Tab~Move between options
5|PgUp, PgDn~Move up or down through instruments
5|Ctrl-PgUp, PgDn~Move to top or bottom of list
5|Spacebar~Edit instrument name
5|Alt-C~Clear instrument name and file name
5|Alt-D~Delete instrument and its unused samples
5|Alt-N~Toggle multichannel playback
5|Alt-O~Save current instrument to disk
5|Alt-P~Copy instrument
5|Alt-R~Replace current instrument in song
5|Alt-S~Swap instrument in song
5|Alt-W~Wipe instrument to a blank one (in list)
5|Alt-X~Exchange instrument (only in list)
5|Alt-Ins~Insert instrument slot
5|Alt-Del~Remove instrument slot
5|< >~Decrease or increase playback channel
--
3|Note Translation.
5|Enter~Pick up sample number and default play note
5|< >~Decrease or increase sample number
5|Up, Down~Move through the table
5|PgUp, PgDn~Move a page through the table
5|Alt-Up, Down~Transpose all notes by a semitone
5|Alt-Shift-Up~Transpose all notes by an octave
5|Alt-A~Change all samples
5|Alt-N~Set all notes to the current note
5|Alt-Shift-N~Reset note table
5|Alt-P~Pick up default
5|Alt-Shift-P~Reset sample numbers
5|Ctrl-Shift-O~Enter template
--
3|Envelope Keys.
5|Enter~Start or end node editing (Edit)
5|Left, Right~Select a node; when editing move it
5|Ctrl-Left, Right~Select a node
5|Up, Down~When editing change node value
5|Alt-Up, Down~When editing change value by 8
5|Alt-Left, Right~When editing move a node by 16
5|Home, End~When editing move to first or last tick
5|Ins~Insert a node
5|Del~Delete a node
5|Tab~Instrument list; when editing move by 16
--
3|Pitch Pan Settings.
5|Pitch-Pan Center~Note at which panning stays
5|Pitch-Pan Separation~Panning change per note
5|Random Volume~Variation of note volume
5|Random Panning~Variation of note panning
5|New Note Action~Cut, continue, note off or fade
5|Duplicate Check~Note, sample or instrument
5|Fade Out~Speed of the fade
--
3|General Settings.
5|New Note Action~What happens to a playing note
5|Duplicate Check~When a note repeats itself
5|Global Volume~Scales every note of the instrument
5|Default Pan~Panning used when enabled
5|Filter Cutoff~Initial filter frequency
5|Filter Resonance~Initial filter resonance
5|MIDI Channel~Channel for MIDI output
5|MIDI Program~Program sent at each note
5|MIDI Bank~Bank sent at each note
--
3|Envelopes.
7|Each instrument has a volume, a panning and a pitch
7|envelope of up to 25 nodes, with a loop and a sustain
7|loop. The pitch envelope can drive the filter instead.
--
3|Mouse.
5|Click a node~Select it
5|Drag a node~Move it
5|Wheel~Scroll the list or the keyboard table
"""

CONTEXT9 = """
@T 31 Info Page
3|Info Page Keys.
5|Insert~Add a new window
5|Delete~Delete current window
5|Tab~Move to next window
5|Shift-Tab~Move to previous window
5|PgUp, PgDn~Change current window type
5|Up, Down~Select channel or row
5|Home, End~First or last channel
5|Alt-Up, Down~Move divider between windows
5|Alt-Left~Move to previous channel window
5|Left, Right~Select channel
5|Q~Mute or unmute current channel
5|S~Solo or unsolo current channel
5|Space~Mute and move to next channel
5|G~Go to pattern being played
5|V~Toggle volume bars
5|I~Toggle instrument names
5|R~Reverse output channels
5|+, -~Next or previous order while playing
--
3|Window Types.
5|Sample~Samples of the channels
5|Notes~Notes of the channels
5|Channel~Technical channel details
5|Pattern~Pattern being played
5|Tracks~Several small channels
5|Global~Global volume and tempo
5|Scopes~Output of each channel
--
3|Window Details.
7|Sample windows show the sample and volume of every
7|channel; note windows add the note and effect. The
7|channel window lists frequency, position and the
7|envelope state of the channels, one line each.
7|Pattern windows show the pattern being played and
7|follow the playback row.
7|Track windows show up to 64 channels in narrow
7|columns; the smallest shows one character each.
--
3|Volume Bars.
7|Volume bars show the level of each channel as it is
7|heard. Press V to show or hide them.
--
3|Mouse.
5|Click a channel~Select it
5|Right-click~Solo the channel
5|Middle-click~Mute the channel
5|Wheel~Change the first channel shown
--
3|Channel Display.
7|Muted channels are dimmed; a solo channel is marked.
7|Channels that play no note show their last sample.
7|Surround channels show S in place of the panning.
7|The global window shows global volume, speed, tempo
7|and the number of voices used.
"""

CONTEXT12 = """
@T 29 Message Editor
3|Message Editor Keys.
5|Enter~New line
5|Tab~Move to next tab stop
5|Shift-Tab~Move to previous tab stop
5|Ctrl-Y~Delete line
5|Alt-C~Clear message
5|Alt-B~Mark beginning of block
5|Alt-E~Mark end of block
5|Alt-L~Mark line
5|Alt-U~Unmark block
5|Alt-D~Delete block
5|Shift-Arrows~Mark block
5|Ctrl-Ins~Copy block
5|Shift-Ins~Paste block
5|Shift-Del~Cut block
5|Home, End~Start or end of line
5|Ctrl-Home, End~Start or end of message
5|PgUp, PgDn~Page up or down
5|Ins~Toggle insert mode
5|Esc~Save message and leave
5|Alt-Enter~Toggle extended characters
--
3|Editing.
7|The message is stored with the song and shown when it
7|is loaded. Lines are at most 75 characters long; text
7|typed past the end of a line wraps to the next line.
7|The message can hold up to 8,000 characters.
--
3|Extended Characters.
7|With extended characters on, Alt and a number on the
7|keypad enters the character of that code, and the
7|box drawing characters can be typed directly.
--
3|Mouse.
5|Click~Move the cursor
5|Drag~Mark a block
5|Wheel~Scroll the message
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
Mouse                 Click any field, button or list entry
Right button          Menu of the page under the pointer
Wheel                 Scroll the list under the pointer
                      (pattern rows follow the cursor step)

INSTRUMENT ENVELOPES

Drag a node           Move it; the neighbours stay in order
Double-click          Insert a node at the pointer
Right-click node      Delete the node
Shift-drag            Move the node in time only
Ctrl-drag             Move the node in value only
Wheel over graph      Zoom the time axis
                      Playing voices are marked on the graph

PATTERN EDITOR - F2

Click a cell          Move the cursor to the field
Drag                  Mark a block
Shift-click           Extend the marked block
Double-click          Select the whole channel
Click a header        Mute or unmute the channel
Right-click header    Solo the channel
Ctrl-wheel            Change the number of channels shown
Alt-wheel             Change the cell density
Ctrl-Shift-L          Display default volume (modern keys)
Ctrl-Shift-M          Change MIDI playback trigger (modern keys)
Ctrl-Shift-C          Toggle centralise cursor (modern keys)

MIXER - F5

Mute button           Mute or unmute the channel
Solo button           Solo the channel
Drag a volume bar     Change the volume of the selected channels
Drag the master       Change the mix volume
Tab                   Next Info page window
Alt-F12               Spectrum page; Esc goes back

DEMO AND NFO

Ctrl-Shift-D          Start or stop the demo view
[ NFO ] button        Open the NFO viewer (Hi-Res help page)
Wheel on NFO          Scroll the NFO text
Ctrl-wheel on NFO     Zoom the NFO text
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
Ctrl-S                Save current module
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

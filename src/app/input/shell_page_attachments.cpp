#include <memory>

#include "app/input/global_keys.hpp"
#include "app/input/page_attachments.hpp"

namespace vl {

void attach_shell_pages(RoadShell& shell, ShellPageParts parts) {
    auto shared = std::make_shared<ShellPageParts>(std::move(parts));
    MenuCommands& commands = shared->commands;
    if (!commands.global_command)
        commands.global_command = [hooks = shell.commands, &view = shell.view,
                                   &status = shell.status](const std::string& name) {
            GlobalCommandContext context{view, status, false};
            (void)run_global_command(name, context, hooks);
        };
    RoadShellPages& s = shell.screens;
    s.menu_action = [shared](uint32_t item) {
        PageContext context = shared->context();
        menu_action(context, shared->menus, shared->commands, item);
    };
    s.menu_escape = [shared] {
        PageContext context = shared->context();
        menu_escape(context.view, shared->menus);
    };
    s.options_key = [shared](uint32_t vk, bool shift) {
        PageContext context = shared->context();
        options_key(context, vk, shift);
    };
    s.options_click = [shared](int col, int row) {
        PageContext context = shared->context();
        options_click(context, col, row);
    };
    s.release_audition_notes = shared->release_audition_notes ? shared->release_audition_notes : [] {};
    s.nfo_place = shared->nfo_place ? shared->nfo_place : [] { return NfoPlace{}; };
}

}  // namespace vl

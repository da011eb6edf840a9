// The album window's waypoint and route commands and the coordinate calculation
// (AlbumWaypointCommands.h) in its menus.

#include "app/ui/AlbumForm.h"

#include "app/ui/AlbumWaypointCommands.h"

#include <QMenu>

// Creates the waypoint, route and coordinate commands twice, once for the main menus and once for
// the context menus. The context versions have names that begin with "mip", and where a command
// takes a flag they pass true instead of false. Host is kept by reference and has to outlive the
// actions.
void TAlbumForm::CreateWaypointCommands(QMenu* Organize, QMenu* Picture, IAlbumOrganizeHost& Host)
{
    // No member holds this object. Each connection below captures the shared pointer, so the
    // commands live as long as their actions do.
    auto commands = std::make_shared<TAlbumWaypointCommands>(*logic_, Host);
    // Without a menu the action belongs to the form and is entered in commands_ by hand, so that
    // it can be found by name and placed in a menu later. Run is a plain function pointer, so the
    // bodies passed in cannot capture anything.
    auto command = [this, commands](QMenu* Menu, const char* Name, const QString& Caption,
                                    void (*Run)(TAlbumWaypointCommands&)) {
        QAction* action = Menu ? AddCommand(Menu, QString::fromLatin1(Name), Caption) : new QAction(Caption, this);
        if (!Menu) {
            action->setObjectName(QString::fromLatin1(Name));
            commands_[QString::fromLatin1(Name)] = action;
        }
        connect(action, &QAction::triggered, this, [this, commands, Run] {
            RunCommand([&] { Run(*commands); });
            // The work can change what is possible next, for example when the waypoints have been
            // deleted, so the enabled states are refreshed after each command.
            UpdateCommands();
        });
        return action;
    };
    // Uses a submenu that is already registered under the name, so that the new items join the
    // existing ones and no second menu of that name appears. Without a parent it makes a free menu
    // owned by the form, which is reached through commands_.
    auto submenu = [this](QMenu* Parent, const char* Name, const QString& Caption) {
        if (auto it = commands_.find(QString::fromLatin1(Name)); it != commands_.end() && it->second->menu())
            return it->second->menu();
        QMenu* menu = Parent ? Parent->addMenu(Caption) : new QMenu(Caption, this);
        menu->menuAction()->setObjectName(QString::fromLatin1(Name));
        commands_[QString::fromLatin1(Name)] = menu->menuAction();
        return menu;
    };

    QMenu* waypoints = submenu(Organize, "miOrganizeWaypoints", QStringLiteral("&Waypoints"));
    command(waypoints, "miOrgWaypointsRead", QStringLiteral("&Read..."), [](TAlbumWaypointCommands& C) {
        C.ReadWaypoints(false);
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    command(waypoints, "miOrgWaypointsReduce", QStringLiteral("Redu&ce"),
            [](TAlbumWaypointCommands& C) { C.ReduceWaypoints(); });
    command(waypoints, "miOrgWaypointsClear", QStringLiteral("Delete..."),
            [](TAlbumWaypointCommands& C) { C.ClearWaypoints(); });
    command(waypoints, "miOrgWaypointsSave", QStringLiteral("&Save..."),
            [](TAlbumWaypointCommands& C) { C.SaveWaypoints(false); });
    command(Organize, "miOrganizeMergeRoutes", QStringLiteral("Merge routes..."),
            [](TAlbumWaypointCommands& C) { C.MergeRoutes(false); });

    QMenu* coordinates = submenu(Picture, "miPicCoordinates", QStringLiteral("C&oordinates"));
    command(coordinates, "miOrganizeCalcCoords", QStringLiteral("&Calculate coordinates..."),
            [](TAlbumWaypointCommands& C) { C.CalcCoords(false); });
    // The picture context menu takes this item from the commands when it is built.
    command(nullptr, "mipPicCoordCalc", QStringLiteral("&Calculate coordinates..."),
            [](TAlbumWaypointCommands& C) { C.CalcCoords(true); });

    // A free menu for the context menus. Its items repeat those of the Organize menu under names
    // of their own, because both sets are kept in the same commands_ map.
    QMenu* popupWaypoints = submenu(nullptr, "mipOrgWaypoints", QStringLiteral("&Waypoints"));
    command(popupWaypoints, "mipOrgWaypointsRead", QStringLiteral("&Read..."),
            [](TAlbumWaypointCommands& C) { C.ReadWaypoints(true); });
    command(popupWaypoints, "mipOrgWaypointsReduce", QStringLiteral("Redu&ce"),
            [](TAlbumWaypointCommands& C) { C.ReduceWaypoints(); });
    command(popupWaypoints, "mipOrgWaypointsClear", QStringLiteral("Delete..."),
            [](TAlbumWaypointCommands& C) { C.ClearWaypoints(); });
    command(popupWaypoints, "mipOrgWaypointsSave", QStringLiteral("&Save..."),
            [](TAlbumWaypointCommands& C) { C.SaveWaypoints(true); });
    command(nullptr, "mipOrgMergeRoutes", QStringLiteral("Merge routes..."),
            [](TAlbumWaypointCommands& C) { C.MergeRoutes(true); });
    command(nullptr, "mipOrgProjectMaps", QStringLiteral("&Maps..."),
            [](TAlbumWaypointCommands& C) { C.ProjectMaps(); });
}

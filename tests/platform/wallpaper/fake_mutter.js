// SPDX-License-Identifier: MIT
// A stand-in for Mutter's display configuration: owns org.gnome.Mutter.DisplayConfig on the
// session bus and answers GetCurrentState with the state given as a GVariant text (the
// first argument), of the answer's own type or, with a second argument, of that type.
const { Gio, GLib } = imports.gi;

const kState = '(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})';
const type = ARGV[1] || kState;
const state = GLib.Variant.parse(new GLib.VariantType(type), ARGV[0], null, null);
const outs = type.slice(1, -1) === kState.slice(1, -1)
    ? ['u', 'a((ssss)a(siiddada{sv})a{sv})', 'a(iiduba(ssss)a{sv})', 'a{sv}']
    : [type.slice(1, -1)];
const xml = `<node><interface name="org.gnome.Mutter.DisplayConfig">
  <method name="GetCurrentState">${outs.map(t => `<arg type="${t}" direction="out"/>`).join('')}
  </method></interface></node>`;
const loop = new GLib.MainLoop(null, false);
const exported = Gio.DBusExportedObject.wrapJSObject(xml, {
    GetCurrentStateAsync(params, invocation) { invocation.return_value(state); },
});
exported.export(Gio.DBus.session, '/org/gnome/Mutter/DisplayConfig');
Gio.bus_own_name(Gio.BusType.SESSION, 'org.gnome.Mutter.DisplayConfig',
    Gio.BusNameOwnerFlags.NONE, null, null, () => loop.quit());
GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, 120, () => loop.quit());  // never outlive a test
loop.run();
